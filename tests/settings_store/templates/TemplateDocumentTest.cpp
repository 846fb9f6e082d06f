// Template documents through the platform's MSXML: configuration, parse errors, the document
// element, document type declarations, encodings and the merge of later documents.
#include <gtest/gtest.h>

#include <comdef.h>

#include "settings_store/templates/MsxmlLibrary.h"
#include "tests/settings_store/support/TemplateTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/WineDivergence.h"

namespace orvn::test {
namespace {

class TemplateDocumentTest : public ::testing::Test {
 protected:
  ComApartment apartment_;
};

// What the platform's parser itself reports for a text that does not parse.
HRESULT PlatformParseCode(const std::wstring& text) {
  KMComRef<IXMLDOMDocument2> document = CreateXmlDocument();
  KMUniqueBstr copy(SysAllocStringLen(text.data(), (UINT)text.size()));
  VARIANT_BOOL loaded = VARIANT_TRUE;
  document->loadXML(copy.Get(), &loaded);
  KMComRef<IXMLDOMParseError> error;
  long code = 0;
  if (SUCCEEDED(document->get_parseError(error.Receive())) && error) error->get_errorCode(&code);
  return FAILED(code) ? (HRESULT)code : E_FAIL;
}

HRESULT LoadResult(const std::wstring& text) {
  try {
    LoadTemplateFromText(text);
    return S_OK;
  } catch (const _com_error& error) {
    return error.Error();
  }
}

KMComRef<IStream> StreamOver(const std::string& bytes) {
  KMComRef<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
  ULONG written = 0;
  stream->Write(bytes.data(), (ULONG)bytes.size(), &written);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

TEST_F(TemplateDocumentTest, FailuresGiveTheParsersCodeOrInvalidArgument) {
  const std::wstring malformed = FixtureText(L"malformed.xml");
  const HRESULT parseCode = PlatformParseCode(malformed);
  EXPECT_TRUE(FAILED(parseCode));
  if (parseCode == E_FAIL) ORVN_WINE_DIVERGES("MSXML reports a parse error as E_FAIL, not as the parser's own code");
  EXPECT_EQ(parseCode, LoadResult(malformed));
  EXPECT_EQ(PlatformParseCode(L""), LoadResult(L""));
  EXPECT_EQ(E_INVALIDARG, LoadResult(FixtureText(L"other_root.xml")));
  EXPECT_EQ(S_OK, LoadResult(FixtureText(L"types.xml")));
}

TEST_F(TemplateDocumentTest, ADocumentTypeDeclarationIsRefused) {
  const std::wstring text = FixtureText(L"doctype.xml");
  const HRESULT result = LoadResult(text);
  EXPECT_TRUE(FAILED(result));
  // Where the parser honours ProhibitDTD it refuses the text itself; where it ignores it the
  // document is refused after loading.
  KMComRef<IXMLDOMDocument2> probe = CreateXmlDocument();
  KMUniqueBstr copy(SysAllocString(text.c_str()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  probe->loadXML(copy.Get(), &loaded);
  if (loaded == VARIANT_TRUE) ORVN_WINE_DIVERGES("MSXML ignores ProhibitDTD; the document type is refused after loading");
  EXPECT_EQ(loaded == VARIANT_TRUE ? E_FAIL : PlatformParseCode(text), result);
  EXPECT_TRUE(FAILED(LoadResult(L"<!DOCTYPE CabTemplate SYSTEM \"x.dtd\"><CabTemplate/>")));
}

TEST_F(TemplateDocumentTest, StreamsAreLoadedInTheirOwnEncoding) {
  for (const wchar_t* name : {L"utf8_bom.xml", L"utf16_declaration.xml"}) {
    SCOPED_TRACE(Narrow(name));
    KMComRef<IStream> stream = StreamOver(FixtureBytes(name));
    XmlNodeRef element = LoadTemplateStream(stream.Get());
    std::unique_ptr<CompiledTemplate> compiled = CompileRoot(element.Get(), L"main");
    ASSERT_TRUE(compiled);
    const ItemSpec& member = compiled->Root().link.entries[0];
    EXPECT_STREQ(L"caf\u00e9", member.id);
    EXPECT_STREQ(L"\u20ac", member.value.text);
  }
}

TEST_F(TemplateDocumentTest, TheFirstVersionThatAnswersMakesTheDocuments) {
  KMComRef<IXMLDOMDocument2> document;
  const HRESULT six = CreateDomDocument60(document.Receive());
  if (SUCCEEDED(six)) {
    EXPECT_TRUE(document);
    EXPECT_EQ(1, MsxmlRouteForTesting(6));  // through the library's own export
  }
  KMComRef<IXMLDOMDocument2> three;
  EXPECT_EQ(S_OK, CreateDomDocument30(three.Receive()));
  EXPECT_EQ(E_POINTER, CreateDomDocument60(nullptr));
}

}  // namespace
}  // namespace orvn::test
