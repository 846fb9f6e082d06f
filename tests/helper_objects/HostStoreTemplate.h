#pragma once
// A small template for the helper root's store tests. Root "host": an Int "Size" (default 4),
// "Input" an array of IUnknown items and "Output" one IUnknown item; root "other": a String
// "Name" and an Int "Output".
namespace orvn::test {

constexpr wchar_t kHostStoreTemplate[] =
    L"<?xml version=\"1.0\"?><CabTemplate>"
    L"<Root id=\"host\" type=\"Dictionary\" itemSet=\"Host\"/>"
    L"<Root id=\"other\" type=\"Dictionary\" itemSet=\"Other\"/>"
    L"<ItemSet id=\"Host\"><Item id=\"Size\" type=\"Int\" defVal=\"4\"/>"
    L"<Item id=\"Input\" type=\"Array\" itemSet=\"Objects\"/><Item id=\"Output\" type=\"IUnknown\"/></ItemSet>"
    L"<ItemSet id=\"Objects\"><Item type=\"IUnknown\"/></ItemSet>"
    L"<ItemSet id=\"Other\"><Item id=\"Name\" type=\"String\"/><Item id=\"Output\" type=\"Int\"/></ItemSet>"
    L"</CabTemplate>";

constexpr long kHostStoreTemplateBytes = sizeof(kHostStoreTemplate) - sizeof(wchar_t);

}  // namespace orvn::test
