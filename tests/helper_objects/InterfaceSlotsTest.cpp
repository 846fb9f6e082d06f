// The interfaces' members at the vtable slots the design numbers them, checked against the type
// library embedded in this program (made from the same IDL as the C++ headers). A table lists
// every member of an interface, so a member added, lost or moved shows. Later interfaces append
// their rows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HelperObjects.h"
#include "tests/helper_objects/TypeLibrary.h"

namespace {

using orvn::test::InterfaceTypeInfo;
using orvn::test::LoadOwnTypeLibrary;

// One expected vtable position. The id finds the interface in the type library, member and kind
// find the function inside it, and slot is compared with what the library says. The interface name
// takes no part in the lookup: it labels failure messages and keys the per-interface tally in
// CheckRows, so two interfaces must not share one.
struct SlotRow {
  // Compared by value with IsEqualIID, so rows of one interface belong together even if their
  // pointers were to differ.
  const IID* iid;
  const char* interfaceName;
  // Wide, because the type library is searched by OLE strings. The spelling has to be the one in
  // the library, which can differ from the C++ name, as with RemoteNext for Next.
  const wchar_t* member;
  // Counted from zero over the whole vtable, inherited members included. IUnknown takes 0 to 2, so
  // an interface directly on it, such as ILogHub, has its first own member at 3. IDispatch adds
  // four more at 3 to 6, so the first own member of a dual interface such as IBitSet is at 7.
  // Inherited members get no rows of their own.
  int slot;
  // Needed to tell apart accessors that share a name: ICabItem's Value is read at slot 24 and
  // written at slot 25, and without the kind the two rows would ask for the same function.
  INVOKEKIND kind;
};

// Short names keep a row on one line. The members in kSlots are plain functions; the get and put
// kinds serve the Value property in kItemSlots.
constexpr INVOKEKIND kFunc = INVOKE_FUNC;
constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kPut = INVOKE_PROPERTYPUT;

// Builds a whole row from bare names, so the id, the label and the member text cannot disagree.
// ROW(IBitSet, Or, 16, kFunc) becomes {&IID_IBitSet, "IBitSet", L"Or", 16, kFunc}. The member is
// only turned into a string, never expanded, so a name that some header also defines as a macro
// still reaches the table as written.
#define ROW(Interface, member, slot, kind) {&IID_##Interface, #Interface, L## #member, slot, kind}
// Gives two rows with a comma between them but none at the end, so the place of use adds it. It
// fits interfaces whose own members begin with _NewEnum and Item; what follows at 9 differs, for
// example Count in IUnknownArray but SetItem in IStringArray, and is written out for each.
#define COLLECTION_HEAD(Interface) ROW(Interface, _NewEnum, 7, kFunc), ROW(Interface, Item, 8, kFunc)

// Checked as a complete list: an interface with any row here must have a row for each of its own
// members, or the count check in CheckRows fails. When a member is appended to an interface, add
// its row with the next slot. The order of rows does not matter, since they are matched by id:
// IEnumVARIANT has RemoteNext before the IHelperRoot rows and its other three members after them,
// and still counts as four.
const SlotRow kSlots[] = {
    COLLECTION_HEAD(IUnknownArray),
    ROW(IUnknownArray, Count, 9, kFunc),
    ROW(IUnknownArray, Clear, 10, kFunc),
    ROW(IUnknownArray, RemoveRange, 11, kFunc),
    ROW(IUnknownArray, Remove, 12, kFunc),
    ROW(IUnknownArray, Insert, 13, kFunc),
    ROW(IUnknownArray, IndexOf, 14, kFunc),
    ROW(IUnknownArray, InsertFrom, 15, kFunc),
    ROW(IUnknownArray, CopyFrom, 16, kFunc),

    COLLECTION_HEAD(IDispatchArray),
    ROW(IDispatchArray, Count, 9, kFunc),
    ROW(IDispatchArray, Clear, 10, kFunc),
    ROW(IDispatchArray, RemoveRange, 11, kFunc),
    ROW(IDispatchArray, Insert, 12, kFunc),
    ROW(IDispatchArray, FindByKey, 13, kFunc),
    ROW(IDispatchArray, ForEach, 14, kFunc),

    COLLECTION_HEAD(IStringArray),
    ROW(IStringArray, SetItem, 9, kFunc),
    ROW(IStringArray, Count, 10, kFunc),
    ROW(IStringArray, Clear, 11, kFunc),
    ROW(IStringArray, RemoveRange, 12, kFunc),
    ROW(IStringArray, Insert, 13, kFunc),
    ROW(IStringArray, InsertFrom, 14, kFunc),
    ROW(IStringArray, CopyFrom, 15, kFunc),

    COLLECTION_HEAD(IStringSet),
    ROW(IStringSet, Count, 9, kFunc),
    ROW(IStringSet, Clear, 10, kFunc),
    ROW(IStringSet, RemoveRange, 11, kFunc),
    ROW(IStringSet, Add, 12, kFunc),
    ROW(IStringSet, Find, 13, kFunc),
    ROW(IStringSet, AddFrom, 14, kFunc),
    ROW(IStringSet, CopyFrom, 15, kFunc),

    COLLECTION_HEAD(IIntArray),
    ROW(IIntArray, SetItem, 9, kFunc),
    ROW(IIntArray, Count, 10, kFunc),
    ROW(IIntArray, Clear, 11, kFunc),
    ROW(IIntArray, RemoveRange, 12, kFunc),
    ROW(IIntArray, Insert, 13, kFunc),
    ROW(IIntArray, InsertArray, 14, kFunc),
    ROW(IIntArray, InsertFrom, 15, kFunc),
    ROW(IIntArray, CopyFrom, 16, kFunc),

    COLLECTION_HEAD(IDoubleArray),
    ROW(IDoubleArray, SetItem, 9, kFunc),
    ROW(IDoubleArray, Count, 10, kFunc),
    ROW(IDoubleArray, Clear, 11, kFunc),
    ROW(IDoubleArray, RemoveRange, 12, kFunc),
    ROW(IDoubleArray, Insert, 13, kFunc),
    ROW(IDoubleArray, InsertArray, 14, kFunc),
    ROW(IDoubleArray, InsertFrom, 15, kFunc),
    ROW(IDoubleArray, CopyFrom, 16, kFunc),

    ROW(IBitSet, GetBit, 7, kFunc),
    ROW(IBitSet, SetBit, 8, kFunc),
    ROW(IBitSet, Count, 9, kFunc),
    ROW(IBitSet, IsEmpty, 10, kFunc),
    ROW(IBitSet, Any, 11, kFunc),
    ROW(IBitSet, Reset, 12, kFunc),
    ROW(IBitSet, SetRange, 13, kFunc),
    ROW(IBitSet, SetBitGrow, 14, kFunc),
    ROW(IBitSet, CopyFrom, 15, kFunc),
    ROW(IBitSet, Or, 16, kFunc),
    ROW(IBitSet, And, 17, kFunc),
    ROW(IBitSet, Intersects, 18, kFunc),
    ROW(IBitSet, AndNot, 19, kFunc),
    ROW(IBitSet, Equals, 20, kFunc),
    ROW(IBitSet, CountRange, 21, kFunc),

    ROW(IStringValue, GetBstr, 7, kFunc),
    ROW(IStringValue, PutText, 8, kFunc),
    ROW(IStringValue, IsEmpty, 9, kFunc),
    ROW(IStringValue, Clear, 10, kFunc),
    ROW(IStringValue, Length, 11, kFunc),
    ROW(IStringValue, SetText, 12, kFunc),

    ROW(IEventFlag, IsSet, 7, kFunc),
    ROW(IEventFlag, Set, 8, kFunc),
    ROW(IEventFlag, Handle, 9, kFunc),

    ROW(IPageRange, Type, 7, kFunc),
    ROW(IPageRange, SetType, 8, kFunc),
    ROW(IPageRange, Filter, 9, kFunc),
    ROW(IPageRange, SetFilter, 10, kFunc),
    ROW(IPageRange, HasRanges, 11, kFunc),
    ROW(IPageRange, Text, 12, kFunc),
    ROW(IPageRange, SetText, 13, kFunc),
    ROW(IPageRange, StoredText, 14, kFunc),
    ROW(IPageRange, HasPageArray, 15, kFunc),
    ROW(IPageRange, GetPageArray, 16, kFunc),
    ROW(IPageRange, SetPageArray, 17, kFunc),
    ROW(IPageRange, Current, 18, kFunc),
    ROW(IPageRange, SetCurrent, 19, kFunc),
    ROW(IPageRange, CurrentRect, 20, kFunc),
    ROW(IPageRange, SetCurrentRect, 21, kFunc),
    ROW(IPageRange, CurrentValid, 22, kFunc),
    ROW(IPageRange, CurrentRectUsable, 23, kFunc),
    ROW(IPageRange, SetCustom, 24, kFunc),
    ROW(IPageRange, GetCustom, 25, kFunc),
    ROW(IPageRange, CustomRectUsable, 26, kFunc),
    ROW(IPageRange, SetReversed, 27, kFunc),
    ROW(IPageRange, Reversed, 28, kFunc),
    ROW(IPageRange, PageCount, 29, kFunc),
    ROW(IPageRange, SetPageCount, 30, kFunc),
    ROW(IPageRange, Count, 31, kFunc),
    ROW(IPageRange, IsEmpty, 32, kFunc),
    ROW(IPageRange, Reset, 33, kFunc),
    ROW(IPageRange, Validate, 34, kFunc),
    ROW(IPageRange, SetRange, 35, kFunc),
    ROW(IPageRange, ToBitSet, 36, kFunc),
    ROW(IPageRange, ToPageList, 37, kFunc),
    ROW(IPageRange, Next, 38, kFunc),
    ROW(IPageRange, Load, 39, kFunc),
    ROW(IPageRange, Save, 40, kFunc),
    ROW(IPageRange, CopyFrom, 41, kFunc),

    ROW(ILogHub, AddSink, 3, kFunc),
    ROW(ILogHub, RemoveSink, 4, kFunc),
    ROW(ILogHub, SetSinkLevel, 5, kFunc),
    ROW(ILogHub, Post, 6, kFunc),
    ROW(ILogHub, PostText, 7, kFunc),
    ROW(ILogHub, PostResult, 8, kFunc),

    ROW(ILogEntry, Level, 3, kFunc),
    ROW(ILogEntry, P1, 4, kFunc),
    ROW(ILogEntry, P2, 5, kFunc),
    ROW(ILogEntry, P3, 6, kFunc),
    ROW(ILogEntry, P4, 7, kFunc),
    ROW(ILogEntry, Text, 8, kFunc),
    ROW(ILogEntry, ObjectA, 9, kFunc),
    ROW(ILogEntry, ObjectB, 10, kFunc),

    ROW(IOptionTable, ValueOf, 7, kFunc),
    ROW(IOptionTable, Default, 8, kFunc),
    ROW(IOptionTable, Count, 9, kFunc),
    ROW(IOptionTable, Item, 10, kFunc),

    ROW(IOptionIdTable, ValueOfKey, 7, kFunc),
    ROW(IOptionIdTable, ValueOf, 8, kFunc),
    ROW(IOptionIdTable, Default, 9, kFunc),
    ROW(IOptionIdTable, Count, 10, kFunc),
    ROW(IOptionIdTable, Item, 11, kFunc),

    ROW(IColorValue, GetSpace, 7, kFunc),
    ROW(IColorValue, ConvertTo, 8, kFunc),
    ROW(IColorValue, ToText, 9, kFunc),
    ROW(IColorValue, FromText, 10, kFunc),
    ROW(IColorValue, GetColorRef, 11, kFunc),
    ROW(IColorValue, SetColorRef, 12, kFunc),
    ROW(IColorValue, IsSpecial, 13, kFunc),
    ROW(IColorValue, GetRGB, 14, kFunc),
    ROW(IColorValue, SetRGB, 15, kFunc),
    ROW(IColorValue, GetCMYK, 16, kFunc),
    ROW(IColorValue, SetCMYK, 17, kFunc),
    ROW(IColorValue, GetGray, 18, kFunc),
    ROW(IColorValue, SetGray, 19, kFunc),
    ROW(IColorValue, GetComponents, 20, kFunc),
    ROW(IColorValue, CopyFrom, 21, kFunc),
    ROW(IColorValue, Clone, 22, kFunc),
    ROW(IColorValue, IsEqual, 23, kFunc),
    ROW(IColorValue, ComponentCount, 24, kFunc),
    ROW(IColorValue, GetComponentRange, 25, kFunc),
    ROW(IColorValue, GetLAB, 26, kFunc),
    ROW(IColorValue, SetLAB, 27, kFunc),
    ROW(IColorValue, GetHSL, 28, kFunc),
    ROW(IColorValue, SetHSL, 29, kFunc),
    ROW(IColorValue, GetHSV, 30, kFunc),
    ROW(IColorValue, SetHSV, 31, kFunc),

    ROW(IUndoOperation, Name, 7, kFunc),
    ROW(IUndoOperation, SecondText, 8, kFunc),
    ROW(IUndoOperation, ThirdText, 9, kFunc),
    ROW(IUndoOperation, Size, 10, kFunc),
    ROW(IUndoOperation, InvalidateTexts, 11, kFunc),
    ROW(IUndoOperation, Merge, 12, kFunc),
    ROW(IUndoOperation, Redo, 13, kFunc),
    ROW(IUndoOperation, Undo, 14, kFunc),

    ROW(IUndoOperationTag, Tag, 3, kFunc),

    ROW(IUndoHistory, _NewEnum, 7, kFunc),
    ROW(IUndoHistory, Item, 8, kFunc),
    ROW(IUndoHistory, Count, 9, kFunc),
    ROW(IUndoHistory, MaxCount, 10, kFunc),
    ROW(IUndoHistory, SetMaxCount, 11, kFunc),
    ROW(IUndoHistory, MaxMemory, 12, kFunc),
    ROW(IUndoHistory, SetMaxMemory, 13, kFunc),
    ROW(IUndoHistory, InvalidateTexts, 14, kFunc),
    ROW(IUndoHistory, CurrentIndex, 15, kFunc),
    ROW(IUndoHistory, CanUndo, 16, kFunc),
    ROW(IUndoHistory, CanRedo, 17, kFunc),
    ROW(IUndoHistory, Undo, 18, kFunc),
    ROW(IUndoHistory, Redo, 19, kFunc),
    ROW(IUndoHistory, Clear, 20, kFunc),
    ROW(IUndoHistory, Lock, 21, kFunc),
    ROW(IUndoHistory, Unlock, 22, kFunc),
    ROW(IUndoHistory, Add, 23, kFunc),
    ROW(IUndoHistory, InGroup, 24, kFunc),
    ROW(IUndoHistory, BeginGroup, 25, kFunc),
    ROW(IUndoHistory, BeginGroupIds, 26, kFunc),
    ROW(IUndoHistory, EndGroup, 27, kFunc),
    ROW(IUndoHistory, ClearRedo, 28, kFunc),
    ROW(IUndoHistory, Position, 29, kFunc),
    ROW(IUndoHistory, LockCount, 30, kFunc),
    ROW(IUndoHistory, Listener, 31, kFunc),
    ROW(IUndoHistory, SetListener, 32, kFunc),
    ROW(IUndoHistory, EndGroupEx, 33, kFunc),

    ROW(IGeometryMath, IsZero, 3, kFunc),
    ROW(IGeometryMath, IsZeroF, 4, kFunc),
    ROW(IGeometryMath, IsIdentity, 5, kFunc),
    ROW(IGeometryMath, IsIdentityF, 6, kFunc),
    ROW(IGeometryMath, IsInvertible, 7, kFunc),
    ROW(IGeometryMath, IsInvertibleF, 8, kFunc),
    ROW(IGeometryMath, IsEqual, 9, kFunc),
    ROW(IGeometryMath, IsEqualF, 10, kFunc),
    ROW(IGeometryMath, InverseDeterminant, 11, kFunc),
    ROW(IGeometryMath, InverseDeterminantF, 12, kFunc),
    ROW(IGeometryMath, ScaleFactor, 13, kFunc),
    ROW(IGeometryMath, ScaleFactorF, 14, kFunc),
    ROW(IGeometryMath, SetIdentity, 15, kFunc),
    ROW(IGeometryMath, SetIdentityF, 16, kFunc),
    ROW(IGeometryMath, Invert, 17, kFunc),
    ROW(IGeometryMath, InvertF, 18, kFunc),
    ROW(IGeometryMath, Multiply, 19, kFunc),
    ROW(IGeometryMath, MultiplyF, 20, kFunc),
    ROW(IGeometryMath, SegmentMap, 21, kFunc),
    ROW(IGeometryMath, SegmentMapF, 22, kFunc),
    ROW(IGeometryMath, TriangleMap, 23, kFunc),
    ROW(IGeometryMath, TriangleMapF, 24, kFunc),
    ROW(IGeometryMath, RectMap, 25, kFunc),
    ROW(IGeometryMath, RectMapF, 26, kFunc),
    ROW(IGeometryMath, Rotate, 27, kFunc),
    ROW(IGeometryMath, RotateF, 28, kFunc),
    ROW(IGeometryMath, Scale, 29, kFunc),
    ROW(IGeometryMath, ScaleF, 30, kFunc),
    ROW(IGeometryMath, Skew, 31, kFunc),
    ROW(IGeometryMath, SkewF, 32, kFunc),
    ROW(IGeometryMath, Translate, 33, kFunc),
    ROW(IGeometryMath, TranslateF, 34, kFunc),
    ROW(IGeometryMath, Decompose, 35, kFunc),
    ROW(IGeometryMath, TransformXY, 36, kFunc),
    ROW(IGeometryMath, TransformXYF, 37, kFunc),
    ROW(IGeometryMath, TransformXYDF, 38, kFunc),
    ROW(IGeometryMath, TransformPoint, 39, kFunc),
    ROW(IGeometryMath, TransformPointF, 40, kFunc),
    ROW(IGeometryMath, TransformPointDF, 41, kFunc),
    ROW(IGeometryMath, TransformVector, 42, kFunc),
    ROW(IGeometryMath, TransformVectorF, 43, kFunc),
    ROW(IGeometryMath, TransformVectorDF, 44, kFunc),
    ROW(IGeometryMath, TransformRect, 45, kFunc),
    ROW(IGeometryMath, TransformRectF, 46, kFunc),
    ROW(IGeometryMath, TransformRectDF, 47, kFunc),
    ROW(IGeometryMath, TransformRectLinear, 48, kFunc),
    ROW(IGeometryMath, TransformRectLinearF, 49, kFunc),
    ROW(IGeometryMath, TransformRectLinearDF, 50, kFunc),
    ROW(IGeometryMath, IntersectRects, 51, kFunc),
    ROW(IGeometryMath, IntersectRectsF, 52, kFunc),
    ROW(IGeometryMath, RectsOverlap, 53, kFunc),
    ROW(IGeometryMath, RectsOverlapF, 54, kFunc),
    ROW(IGeometryMath, UnionRects, 55, kFunc),
    ROW(IGeometryMath, UnionRectsF, 56, kFunc),
    ROW(IGeometryMath, RectsEqual, 57, kFunc),
    ROW(IGeometryMath, RectsEqualF, 58, kFunc),
    ROW(IGeometryMath, NormalizeRect, 59, kFunc),
    ROW(IGeometryMath, NormalizeRectF, 60, kFunc),
    ROW(IGeometryMath, PointInRect, 61, kFunc),
    ROW(IGeometryMath, PointInRectF, 62, kFunc),
    ROW(IGeometryMath, TransformQuad, 63, kFunc),
    ROW(IGeometryMath, TransformQuadF, 64, kFunc),
    ROW(IGeometryMath, TransformQuadDF, 65, kFunc),
    ROW(IGeometryMath, PointInQuad, 66, kFunc),
    ROW(IGeometryMath, PointInQuadF, 67, kFunc),
    ROW(IGeometryMath, QuadsIntersect, 68, kFunc),
    ROW(IGeometryMath, QuadsIntersectF, 69, kFunc),
    ROW(IGeometryMath, RectToQuad, 70, kFunc),
    ROW(IGeometryMath, RectToQuadF, 71, kFunc),
    ROW(IGeometryMath, QuadBounds, 72, kFunc),
    ROW(IGeometryMath, QuadBoundsF, 73, kFunc),

    ROW(IMemBlock, Data, 3, kFunc),
    ROW(IMemBlock, Size, 4, kFunc),
    ROW(IMemBlock, Capacity, 5, kFunc),
    ROW(IMemBlock, SetSize, 6, kFunc),
    ROW(IMemBlock, Compact, 7, kFunc),
    ROW(IMemBlock, Clear, 8, kFunc),
    ROW(IMemBlock, Append, 9, kFunc),
    ROW(IMemBlock, Assign, 10, kFunc),
    ROW(IMemBlock, Reserve, 11, kFunc),
    ROW(IMemBlock, EnsureExtra, 12, kFunc),
    ROW(IMemBlock, Read, 13, kFunc),
    ROW(IMemBlock, Write, 14, kFunc),

    ROW(IProgress, Max, 3, kFunc),
    ROW(IProgress, SetMax, 4, kFunc),
    ROW(IProgress, Position, 5, kFunc),
    ROW(IProgress, SetPosition, 6, kFunc),
    ROW(IProgress, RelayA, 7, kFunc),
    ROW(IProgress, RelayB, 8, kFunc),
    ROW(IProgress, RelayC, 9, kFunc),
    ROW(IProgress, RelayD, 10, kFunc),
    ROW(IProgress, GetFlags, 11, kFunc),
    ROW(IProgress, SetFlags, 12, kFunc),
    ROW(IProgress, SetMaskedFlags, 13, kFunc),
    ROW(IProgress, ArmRestore, 14, kFunc),
    ROW(IProgress, Restore, 15, kFunc),
    ROW(IProgress, RelayE, 16, kFunc),
    ROW(IProgress, RelayF, 17, kFunc),

    ROW(IEnumVARIANT, RemoteNext, 3, kFunc),  // Next, described in its remote form

    ROW(IHelperRoot, AllocBlock, 7, kFunc),
    ROW(IHelperRoot, ReallocBlock, 8, kFunc),
    ROW(IHelperRoot, FreeBlock, 9, kFunc),
    ROW(IHelperRoot, Nop, 10, kFunc),
    ROW(IHelperRoot, CreateContainer, 11, kFunc),
    ROW(IHelperRoot, CreateMemBlock, 12, kFunc),
    ROW(IHelperRoot, CreateBitSet, 13, kFunc),
    ROW(IHelperRoot, CreateColor, 14, kFunc),
    ROW(IHelperRoot, CreateDispatchArray, 15, kFunc),
    ROW(IHelperRoot, CreateUndoHistory, 16, kFunc),
    ROW(IHelperRoot, CreateUnknownArray, 17, kFunc),
    ROW(IHelperRoot, CreateStringArray, 18, kFunc),
    ROW(IHelperRoot, CreateStringSet, 19, kFunc),
    ROW(IHelperRoot, CreateSubProgressSimple, 20, kFunc),
    ROW(IHelperRoot, CreateContainerFromXml, 21, kFunc),
    ROW(IHelperRoot, CreateStringValue, 22, kFunc),
    ROW(IHelperRoot, CreateEventFlag, 23, kFunc),
    ROW(IHelperRoot, CreateIntArray, 24, kFunc),
    ROW(IHelperRoot, CreatePageRange, 25, kFunc),
    ROW(IHelperRoot, SplitText, 26, kFunc),
    ROW(IHelperRoot, CreateContainerFromSource, 27, kFunc),
    ROW(IHelperRoot, GetErrorText, 28, kFunc),
    ROW(IHelperRoot, IsCancelledResult, 29, kFunc),
    ROW(IHelperRoot, IsInvalidArgResult, 30, kFunc),
    ROW(IHelperRoot, IsNotImplResult, 31, kFunc),
    ROW(IHelperRoot, GetPaperDims, 32, kFunc),
    ROW(IHelperRoot, GetInputCount, 33, kFunc),
    ROW(IHelperRoot, GetInput, 34, kFunc),
    ROW(IHelperRoot, AddInput, 35, kFunc),
    ROW(IHelperRoot, ClearInput, 36, kFunc),
    ROW(IHelperRoot, GetOutputCount, 37, kFunc),
    ROW(IHelperRoot, GetOutput, 38, kFunc),
    ROW(IHelperRoot, AddOutput, 39, kFunc),
    ROW(IHelperRoot, ClearOutput, 40, kFunc),
    ROW(IHelperRoot, ShowInFolder, 41, kFunc),
    ROW(IHelperRoot, CreateDoubleArray, 42, kFunc),
    ROW(IHelperRoot, GetLog, 43, kFunc),
    ROW(IHelperRoot, GetMath, 44, kFunc),
    ROW(IHelperRoot, CreateOptionTable, 45, kFunc),
    ROW(IHelperRoot, CreateOptionIdTable, 46, kFunc),
    ROW(IHelperRoot, CreateSubProgress, 47, kFunc),
    ROW(IHelperRoot, LoadTemplate, 48, kFunc),
    ROW(IHelperRoot, CreateContainerFromTemplate, 49, kFunc),
    ROW(IHelperRoot, GetDefaultPaperSize, 50, kFunc),
    ROW(IHelperRoot, EncryptString, 51, kFunc),
    ROW(IHelperRoot, DecryptString, 52, kFunc),
    ROW(IHelperRoot, EncryptBstr, 53, kFunc),
    ROW(IHelperRoot, DecryptBstr, 54, kFunc),
    ROW(IHelperRoot, LoadTemplateXml, 55, kFunc),
    ROW(IHelperRoot, OpenUrl, 56, kFunc),
    ROW(IHelperRoot, CreateMemBlockFrom, 57, kFunc),
    ROW(IHelperRoot, GetPaperSize, 58, kFunc),
    ROW(IEnumVARIANT, Skip, 4, kFunc),
    ROW(IEnumVARIANT, Reset, 5, kFunc),
    ROW(IEnumVARIANT, Clone, 6, kFunc),
};

// Members of the store's item interface that the helper objects call (the store's own tests
// hold the whole interface).
const SlotRow kItemSlots[] = {
    ROW(ICabItem, GetType, 7, kFunc),       ROW(ICabItem, GetBool, 10, kFunc),
    ROW(ICabItem, SetBool, 11, kFunc),      ROW(ICabItem, GetInt, 12, kFunc),
    ROW(ICabItem, SetInt, 13, kFunc),       ROW(ICabItem, GetDouble, 16, kFunc),
    ROW(ICabItem, SetDouble, 17, kFunc),    ROW(ICabItem, GetString, 18, kFunc),
    ROW(ICabItem, SetString, 19, kFunc),    ROW(ICabItem, Value, 24, kGet),
    ROW(ICabItem, Value, 25, kPut),         ROW(ICabItem, GetBoolAt, 26, kFunc),
    ROW(ICabItem, SetUnknownAt, 39, kFunc), ROW(ICabItem, Unused, 40, kFunc),
    ROW(ICabItem, Item, 41, kFunc),         ROW(ICabItem, GetCount, 42, kFunc),
    ROW(ICabItem, Reset, 44, kFunc),        ROW(ICabItem, ItemOfType, 45, kFunc),
    ROW(ICabItem, Append, 46, kFunc),       ROW(ICabItem, KeyAt, 55, kFunc),
    ROW(ICabItem, SetItem, 56, kFunc),      ROW(ICabItem, ItemTyped, 57, kFunc),
    ROW(ICabItem, GetStringPtr, 58, kFunc), ROW(ICabItem, SaveToRegistryEx, 64, kFunc),
    ROW(ICabItem, GetValue, 67, kFunc),     ROW(ICabItem, SetValue, 68, kFunc),
};

// The slot of a member in the library's description of the interface's vtable; -1 when absent.
int DescribedSlot(ITypeInfo* info, const wchar_t* member, INVOKEKIND kind) {
  // The lookup goes from name to member id, from id to function index, and from index to the
  // function's description, because GetFuncDesc takes an index and not a name. Each failure on the
  // way returns -1, which no row can expect, so a missing or renamed member fails the comparison
  // in CheckRows and the remaining rows still run.
  MEMBERID id = MEMBERID_NIL;
  // GetIDsOfNames takes an array of non-const strings. The cast only satisfies that signature; the
  // name is an input and is not written to.
  LPOLESTR name = const_cast<LPOLESTR>(member);
  if (FAILED(info->GetIDsOfNames(&name, 1, &id))) return -1;
  KMComRef<ITypeInfo2> info2;
  UINT index = 0;
  // The step from id to index is a method of ITypeInfo2, hence the query. The kind goes with the
  // id because a property's get and put functions share one member id: for Value it decides
  // between the function at slot 24 and the one at 25. The second call runs only if the first
  // succeeded, so info2 is never used empty.
  if (FAILED(info->QueryInterface(IID_ITypeInfo2, info2.ReceiveVoid())) ||
      FAILED(info2->GetFuncIndexOfMemId(id, kind, &index)))
    return -1;
  // The description belongs to the type info and has to go back through ReleaseFuncDesc, so the
  // slot is worked out before the release and nothing from the description is kept after it.
  FUNCDESC* function = nullptr;
  if (FAILED(info->GetFuncDesc(index, &function))) return -1;
  // oVft is the function's offset in the vtable in bytes, so dividing by the size of a pointer
  // gives the slot. With 8-byte pointers IUnknownArray's Insert lies at 104, and 104 / 8 = 13;
  // with 4-byte pointers it would lie at 52, and 52 / 4 = 13, so one table serves both. The cast
  // keeps the division signed, as sizeof alone would turn it unsigned.
  const int slot = function->oVft / static_cast<int>(sizeof(void*));
  info->ReleaseFuncDesc(function);
  return slot;
}

// Compares each row's slot with the library and, if complete is set, also compares the number of
// rows per interface with the number of functions the library describes. The slot check finds
// members that moved or vanished; the count finds members that have no row. A wrong slot is
// reported and the walk goes on, but a missing interface ends it, because the ASSERT macros return
// from this function, leaving later rows unchecked.
void CheckRows(ITypeLib* library, const SlotRow* rows, size_t count, bool complete) {
  // Counts the rows met so far for each interface, so that the member count is compared once per
  // interface and not once per row.
  std::map<std::string, int> rowsPerInterface;
  for (size_t i = 0; i < count; ++i) {
    const SlotRow& row = rows[i];
    KMComRef<ITypeInfo> info = InterfaceTypeInfo(library, *row.iid);
    // Has to stop here: DescribedSlot calls through the pointer without testing it.
    ASSERT_TRUE(info) << row.interfaceName << " is not in the type library";
    // The member is printed as a quoted wide string, so a failure reads like
    // IUnknownArray::L"Insert". An actual value of -1 means the lookup found no such function,
    // while another number is the place where the library has it.
    EXPECT_EQ(row.slot, DescribedSlot(info.Get(), row.member, row.kind)) << row.interfaceName << "::" << testing::PrintToString(std::wstring(row.member));
    // A new map entry starts at 0, so the first row of an interface gives 1 and goes on to the
    // count below; its second and later rows give 2 or more and end here, after their own slot
    // check.
    if (++rowsPerInterface[row.interfaceName] > 1) continue;
    // For a partial table the row count says nothing about the interface, so these rows get the
    // slot check alone.
    if (!complete) continue;
    TYPEATTR* attributes = nullptr;
    // On failure there is nothing to release, so returning at once leaks nothing. On success the
    // attributes are held until ReleaseTypeAttr below, and the check between them must stay an
    // EXPECT: an ASSERT that failed there would return before the release.
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    int members = 0;
    // Scans the table from its start, not from row i, and compares ids, so an interface's rows are
    // counted even when other interfaces stand between them.
    for (size_t j = 0; j < count; ++j) members += IsEqualIID(*rows[j].iid, *row.iid) ? 1 : 0;
    // cFuncs is compared with own members only, such as 10 for IUnknownArray at slots 7 to 16. If
    // an eleventh were appended to the interface without a row, the ten existing slots would still
    // match and only this line would fail, with 11 against 10. A row entered twice fails it the
    // other way round, with more rows than functions. A property's get and put count as two
    // functions and so need two rows.
    EXPECT_EQ(attributes->cFuncs, members) << row.interfaceName << ": members the table does not list";
    info->ReleaseTypeAttr(attributes);
  }
}

TEST(InterfaceSlotsTest, EveryMemberSitsAtItsSlot) {
  KMComRef<ITypeLib> library = LoadOwnTypeLibrary();
  // CheckRows hands the library on without testing it, so the test ends here if loading failed.
  ASSERT_TRUE(library);
  // The array decays to a pointer in the call, so its length goes along separately; std::size
  // follows the table as rows are appended. The last argument turns on the count check, which
  // holds the table to listing whole interfaces.
  CheckRows(library.Get(), kSlots, std::size(kSlots), true);
}

// Covers a part of one interface: kItemSlots has 26 rows of ICabItem between slots 7 and 68, with
// gaps. A member that moves is caught if it is listed here; one added after the listed slots
// leaves this test passing.
TEST(InterfaceSlotsTest, TheStoreItemMembersTheHelpersCallSitAtTheirSlots) {
  KMComRef<ITypeLib> library = LoadOwnTypeLibrary();
  ASSERT_TRUE(library);
  // Passing true here would make the gaps in the table count as missing members and fail the test.
  CheckRows(library.Get(), kItemSlots, std::size(kItemSlots), false);
}

}  // namespace
