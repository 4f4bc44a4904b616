/*
 * Turns tags.def into a constant array with one row per tag, each pointing at the Create
 * instantiation for its class. Look-ups search that array by halves, and creation by tag goes
 * through the same look-up before calling the row's factory. Compile-time checks hold the row
 * count and the order, so no sorting or set-up is needed at run time.
 */
#include "model/html/tag_table.h"

#include "model/html/element_family.h"

#include <algorithm>

namespace {

// The construction the reader uses: the default constructor, or the arguments
// that stand for "nothing given" where a class has none.
template <class Element>
TQHTML_BaseElement2* Create() {
    return new Element();
}
// The specializations must stand before kTags: taking &Create there instantiates the template for
// each tag, and a later specialization would be ill-formed.
template <>
TQHTML_BaseElement2* Create<TQHTML_div2>() {
    return new TQHTML_div2("", false);
}
template <>
TQHTML_BaseElement2* Create<TQHTML_form2>() {
    return new TQHTML_form2("", "POST");
}
template <>
TQHTML_BaseElement2* Create<TQHTML_iframe2>() {
    return new TQHTML_iframe2("", "", "", "");
}
template <>
TQHTML_BaseElement2* Create<TQHTML_select2>() {
    return new TQHTML_select2("", "");
}
template <>
TQHTML_BaseElement2* Create<TQHTML_img2>() {
    return new TQHTML_img2("", "", "");
}
template <>
TQHTML_BaseElement2* Create<TQHTML_link2>() {
    return new TQHTML_link2("");
}
template <>
TQHTML_BaseElement2* Create<TQHTML_meta2>() {
    return new TQHTML_meta2("");
}

constexpr TQHTMLTagEntry kTags[] = {
#define PEXO_HTML_TAG(tag, group, text, shape)                                                     \
    {#tag, group, TQHTMLTextRule::text, &Create<TQHTML_##tag##2>},
#include "model/html/tags.def"
#undef PEXO_HTML_TAG
};
static_assert(sizeof(kTags) / sizeof(kTags[0]) == TQHTMLTagCount);

// Bytes compare as unsigned, as std::string_view does, so this check and the search agree on the
// order. A prefix sorts first, because its terminating zero is below any other byte.
constexpr bool Less(char const* a, char const* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool Sorted() {
    // Starts at 1 since each row is compared with the one before. Less is strict, so two equal
    // neighbours fail as well.
    for (std::size_t i = 1; i < TQHTMLTagCount; ++i)
        if (!Less(kTags[i - 1].tag, kTags[i].tag))
            return false;
    return true;
}
// The look-up is a binary search.
static_assert(Sorted(), "tags.def must list the tags in byte order, each once");

} // namespace

TQHTMLTagEntry const* TQHTMLTagTable() {
    return kTags;
}

TQHTMLTagEntry const* TQFindHTMLTag(std::string_view tag) {
    auto const* end = kTags + TQHTMLTagCount;
    auto const* found =
        std::lower_bound(kTags, end, tag, [](TQHTMLTagEntry const& row, std::string_view key) {
            return std::string_view(row.tag) < key;
        });
    // The search yields the first row not below the key, which may be another tag: "imgx" lands
    // behind "img" and fails the comparison. A key above every row yields end, which must be ruled
    // out before it is read.
    return found != end && found->tag == tag ? found : nullptr;
}

TQHTML_BaseElement2* TQCreateHTMLElement(std::string_view tag) {
    TQHTMLTagEntry const* row = TQFindHTMLTag(tag);
    return row ? row->create() : nullptr;
}
