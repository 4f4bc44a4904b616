/*
 * Tests the element tree: exact printing, searching, changing the structure, attributes,
 * JavaScript output and above all ownership. A parent adopts the children given to it with <<,
 * which returns the child for further use, and deletes them with itself. Attributes come in two
 * kinds: objects passed by pointer belong to the element, while members passed by reference are
 * reached through a proxy and stay with their holder. Small counting classes record destructions,
 * so the tests can prove that an object dies exactly once through any of these routes.
 */
#include "base/exception.h"
#include "model/element.h"
#include "model/html_element.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Element = TQXMLComplexElement;

// Gives the exact text, line feeds included; the layout tests depend on them.
std::string Printed(Element const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// The caller owns the result until a parent adopts it. The id is an attribute created from text,
// so it belongs to the element.
Element* Tagged(std::string type, std::string id) {
    auto* element = new Element(std::move(type), false);
    element->ReplaceAttributeContent("id", id);
    return element;
}

// Turns a result list into comparable text and keeps its order. A "?" stands for an element
// without an id; a null entry would be dereferenced, so it must be removed before the call.
std::vector<std::string> Ids(Element::ElementList const& list) {
    std::vector<std::string> ids;
    for (Element* element : list)
        ids.push_back(element->GetAttributeText("id", "?"));
    return ids;
}

// root(div#r) > [div#a > [div#b > [span#c]], span#d, p#e]
std::unique_ptr<Element> SearchTree() {
    // Only the root needs an owner here; a and b are plain pointers into the tree and stay valid
    // as long as the root lives.
    auto root = std::unique_ptr<Element>(Tagged("div", "r"));
    Element* a = *root << Tagged("div", "a");
    Element* b = *a << Tagged("div", "b");
    *b << Tagged("span", "c");
    *root << Tagged("span", "d");
    *root << Tagged("p", "e");
    return root;
}

// Counts destructions per label, to prove that each object dies exactly once.
struct Deaths {
    // The index operator creates a missing label with 0, so asking for an object that has not died
    // is fine.
    std::map<std::string, int> count;
};

// Holds a reference to the counters, so a Deaths object must be declared before the tree that
// reports to it.
class CountedElement : public TQXMLComplexElement {
public:
    CountedElement(Deaths& deaths, std::string label)
        : TQXMLComplexElement("e", false), deaths_(deaths), label_(std::move(label)) {
        // The label doubles as the id, which lets a test find or remove the element by the name
        // under which its death is counted.
        ReplaceAttributeContent("id", label_);
    }
    ~CountedElement() override { ++deaths_.count[label_]; }

private:
    Deaths& deaths_;
    std::string label_;
};

// The counterpart for attributes. It holds the value "v" from the start, so it counts as set.
class CountedAttribute : public TQXMLStringTQAttribute {
public:
    CountedAttribute(Deaths& deaths, std::string label)
        : TQXMLStringTQAttribute("v"), deaths_(deaths), label_(std::move(label)) {}
    ~CountedAttribute() override { ++deaths_.count[label_]; }
    using TQXMLStringTQAttribute::operator=;

private:
    Deaths& deaths_;
    std::string label_;
};

// An element with a member attribute registered through a proxy.
class MemberElement : public CountedElement {
public:
    // The base class receives a copy of the label, so the parameter can still be used to name the
    // member.
    MemberElement(Deaths& deaths, std::string label)
        : CountedElement(deaths, label), member(deaths, label + ".member") {
        // The reference form registers a proxy. The member is destroyed with this object, so an
        // element that also deleted it would count it twice.
        ReplaceAttributeContent("member", member);
    }
    CountedAttribute member;
};

// Stores the reported pointers for comparison. The elements are being destroyed at that moment, so
// the pointers must not be dereferenced later.
class RecordingManager : public TQWidgetManager_base {
public:
    void RemoveWidgetObject(TQXMLComplexElement* element) override { removed.push_back(element); }
    std::vector<TQXMLComplexElement*> removed;
};

} // namespace

TEST(Element, PrintsEachLayoutExactly) {
    // The element is built by a function, so it comes into being only when its case runs, and the
    // loop can own and delete it.
    struct Case {
        char const* what;
        std::function<Element*()> build;
        std::string expected;
    };
    const Case cases[] = {
        {"empty element", [] { return new Element("p", false); }, "<p></p>"},
        {"short tag", [] { return new Element("br", true); }, "<br />\n"},
        {"short tag keeping text",
         [] {
             // A short tag normally ends with a line feed. In an element that keeps text, that
             // line feed would become part of the content, so it is left out.
             auto* e = new Element("br", true);
             e->keepsText = true;
             return e;
         },
         "<br />"},
        {"short tag keeping whitespace",
         [] {
             // Keeping whitespace alone has the same effect as keeping text.
             auto* e = new Element("br", true);
             e->keepsWhitespace = true;
             return e;
         },
         "<br />"},
        {"short tag ignores children",
         [] {
             // The child is adopted, and so deleted with the element, although a short tag has no
             // place to print it.
             auto* e = new Element("hr", true);
             *e << new TQHTML_text2("lost");
             return e;
         },
         "<hr />\n"},
        {"first child text",
         [] {
             auto* e = new Element("p", false);
             *e << new TQHTML_text2("Hi");
             *e << new Element("b", false);
             return e;
         },
         "<p>Hi<b></b></p>"},
        {"first child element",
         [] {
             // The line feed depends on the first child alone: it comes before an element and not
             // before text. The later <p> after "x" gets none.
             auto* e = new Element("div", false);
             *e << new Element("p", false);
             *e << new TQHTML_text2("x");
             *e << new Element("p", false);
             return e;
         },
         "<div>\n<p></p>x<p></p></div>"},
        {"attributes in byte order of their names",
         [] {
             // Byte order puts capitals before small letters, so "B" comes before "a" whatever the
             // order of insertion.
             auto* e = new Element("e", false);
             e->ReplaceAttributeContent("z", "3");
             e->ReplaceAttributeContent("a", "1");
             e->ReplaceAttributeContent("B", "0");
             e->ReplaceAttributeContent("m", "2");
             return e;
         },
         "<e B=\"0\" a=\"1\" m=\"2\" z=\"3\"></e>"},
        {"unset attributes print nothing, null ones their bare name",
         [] {
             auto* e = new Element("input", true);
             // An attribute object that was never given a value is left out entirely, in contrast
             // to the empty text below, which prints as a value.
             e->ReplaceAttributeContent("value", new TQXMLStringTQAttribute());
             // The cast selects the overload for attribute pointers. A null attribute is legal and
             // prints as a bare name.
             e->ReplaceAttributeContent("checked", static_cast<TQXMLComplexAttribute2*>(nullptr));
             e->ReplaceAttributeContent("selected", new TQXMLBoolTQAttribute(true));
             e->ReplaceAttributeContent("empty", new TQXMLStringTQAttribute(""));
             return e;
         },
         "<input checked empty=\"\" selected=\"1\" />\n"},
        {"a bare name before a printed name that begins with = gets an empty value, which "
         "keeps the two apart when read back",
         [] {
             auto* e = new Element("p", false);
             auto* none = static_cast<TQXMLComplexAttribute2*>(nullptr);
             e->ReplaceAttributeContent(":a", none);
             // Sorts between ":a" and "=b" but prints nothing, so the name that really follows
             // ":a" begins with "=". The decision must look at the next printed name and not at
             // the next entry of the map.
             e->ReplaceAttributeContent("<", new TQXMLStringTQAttribute());
             e->ReplaceAttributeContent("=b", none);
             e->ReplaceAttributeContent("=c", "1");
             e->ReplaceAttributeContent("z", none);
             return e;
         },
         "<p :a=\"\" =b=\"\" =c=\"1\" z></p>"},
        {"HTML members print once assigned",
         [] {
             // The members id and cssClass are registered under "id" and "class"; members without
             // a value do not appear.
             auto* e = new TQHTML_BaseElement2("div", false);
             e->id = "i";
             e->cssClass = "c";
             return e;
         },
         "<div class=\"c\" id=\"i\"></div>"},
        {"only a double quote in a value is escaped, so it cannot end the value",
         [] {
             auto* e = new Element("a", false);
             // The existing &quot; passes through unchanged, as ampersands are not escaped. A
             // quote and a ready-made &quot; therefore look the same in the output.
             e->ReplaceAttributeContent("title", "x\"<&>&quot;");
             e->ReplaceAttributeContent("z", "\"><script>alert(1)</script>");
             *e << new TQHTML_text2("a < b");
             return e;
         },
         "<a title=\"x&quot;<&>&quot;\" z=\"&quot;><script>alert(1)</script>\">a < b</a>"},
        {"no line feeds where whitespace becomes text: after a short tag in a parent "
         "that keeps text, before a first child of an element that keeps text",
         [] {
             // The inner <p> keeps text, so neither its start tag nor its <br /> is followed by a
             // line feed. The outer <div> does not, so it keeps the line feed before <p> and the
             // one after <hr />.
             auto* e = new Element("div", false);
             auto* p = new Element("p", false);
             p->keepsText = true;
             *p << new Element("br", true);
             *p << new TQHTML_text2("x");
             *e << p;
             *e << new Element("hr", true);
             return e;
         },
         "<div>\n<p><br />x</p><hr />\n</div>"},
        {"an element that keeps whitespace keeps the line feed before its first child: it "
         "reads back as the text it then prints before it",
         [] {
             auto* e = new Element("pre", false);
             e->keepsText = true;
             // The second flag makes the difference to the case before: with keepsText alone the
             // line feed after the start tag would be missing.
             e->keepsWhitespace = true;
             *e << new Element("br", true);
             *e << new Element("br", true);
             return e;
         },
         "<pre>\n<br /><br /></pre>"},
    };
    for (Case const& c : cases) {
        std::unique_ptr<Element> element(c.build());
        EXPECT_EQ(Printed(*element), c.expected) << c.what;
    }
}

// Depth 0 looks at the start element alone and 1 adds its children; span c, three levels down,
// needs 3. Only -1 means without limit: -7 finds nothing, although the tree has a p directly below
// the root.
TEST(Element, SearchByTypeHonoursDepth) {
    auto root = SearchTree();
    struct Case {
        std::string type;
        int depth;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"div", -1, {"r", "a", "b"}}, {"div", 0, {"r"}},       {"div", 1, {"r", "a"}},
        {"span", -1, {"c", "d"}},     {"span", 0, {}},         {"span", 1, {"d"}},
        {"span", 2, {"d"}},           {"span", 3, {"c", "d"}}, {"p", -7, {}},
    };
    for (Case const& c : cases) {
        // A new list for every case, because the searches append and would otherwise carry results
        // over.
        Element::ElementList found;
        EXPECT_EQ(Ids(root->FindObjects(c.type, found, c.depth)), c.ids)
            << c.type << " depth " << c.depth;
    }
}

TEST(Element, SearchesAppendInDocumentOrder) {
    auto root = SearchTree();
    // Two elements get the attribute, a and, two levels below it, c, so the result shows parents
    // before their descendants.
    root->children[0]->ReplaceAttributeContent("data", "x");
    root->children[0]->children[0]->children[0]->ReplaceAttributeContent("data", "y");

    // The null entry at the front serves as a marker that must survive the search.
    Element::ElementList found{nullptr};
    root->FindObjects(found, "data");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.front(), nullptr) << "the list is appended to, not cleared";
    // Removed before Ids, which would dereference it.
    found.pop_front();
    EXPECT_EQ(Ids(found), (std::vector<std::string>{"a", "c"}));

    Element::ElementList byText;
    EXPECT_EQ(Ids(root->FindObjects("data", "y", byText)), (std::vector<std::string>{"c"}));
    EXPECT_EQ(root->FindObject("id", "d")->GetTypeName(), "span");
    // The search includes the element on which it is called.
    EXPECT_EQ(root->FindObject("id", "r"), root.get());
    EXPECT_EQ(root->FindObject("id", "zz"), nullptr);
    // The explicit lengths keep the zero bytes inside the strings; "id\0x" is compared as "id" and
    // "d\0y" as "d".
    EXPECT_EQ(root->FindObject(std::string("id\0x", 4), std::string("d\0y", 3)), root->children[1])
        << "name and value end at their first zero byte";

    // A null child is met while walking through a, and the search throws instead of skipping it.
    root->children[0]->children.push_back(nullptr);
    Element::ElementList partial;
    EXPECT_THROW(
        {
            try {
                // The inner try checks the message and throws again, because EXPECT_THROW looks at
                // the type only.
                root->FindObjects("span", partial, -1);
            } catch (TQException const& e) {
                EXPECT_STREQ(e.what(), "Nullelement");
                throw;
            }
        },
        TQException);
    // Takes the null out again, so the tree is whole when it is destroyed.
    root->children[0]->children.pop_back();
}

// The comparison is one of text and not of numbers: the stored 1.5 equals "1.5" but not "1.50". A
// null attribute never matches, not even the empty text.
TEST(Element, IdentAttributeComparesThePrintedText) {
    TQHTML_BaseElement2 element("p", false);
    element.ReplaceAttributeContent("n", static_cast<TQXMLComplexAttribute2*>(nullptr));
    element.ReplaceAttributeContent("w", new TQXMLDoubleTQAttribute(1.5));
    EXPECT_TRUE(element.IdentAttribute("id", "")) << "an unset member prints the empty text";
    EXPECT_FALSE(element.IdentAttribute("missing", ""));
    EXPECT_FALSE(element.IdentAttribute("n", ""));
    EXPECT_TRUE(element.IdentAttribute("w", "1.5"));
    EXPECT_FALSE(element.IdentAttribute("w", "1.50"));
    EXPECT_EQ(element.GetAttributeText("missing", "def"), "def");
    // The default stands in for a missing name only. The null attribute exists, so its text is
    // empty and the default is not used.
    EXPECT_EQ(element.GetAttributeText("n", "def"), "");
    EXPECT_EQ(element.GetAttributeText("w", "def"), "1.5");
}

// Comments and processing instructions are passed over in both modes. The flag decides on text
// nodes: true skips them and finds the p, false accepts the text.
TEST(Element, FirstElementSkipsProcessingNodes) {
    Element root("body", false);
    root << new Element("comment", false);
    root << new Element("procinst", false);
    Element* text = root << new TQHTML_text2("t");
    Element* p = root << new Element("p", false);
    EXPECT_EQ(root.FirstElement(true), p);
    EXPECT_EQ(root.FirstElement(false), text);
    Element empty("x", false);
    // An element without children gives null and no exception.
    EXPECT_EQ(empty.FirstElement(false), nullptr);
}

// A match is replaced at its place in the list of its parent, and the new element takes over the
// attribute value searched for. Direct children are tried before deeper levels, even if a deeper
// match comes earlier in the document.
TEST(Element, ReplaceElementLooksAtDirectChildrenFirst) {
    Deaths deaths;
    Element root("root", false);
    // root > [x > [deep "k"], shallow "k"]: the direct child is found first.
    Element* x = root << new Element("x", false);
    *x << new CountedElement(deaths, "k");
    Element* shallow = root << new Element("s", false);
    shallow->ReplaceAttributeContent("id", "k");
    auto* fresh = new Element("fresh", false);
    EXPECT_TRUE(root.ReplaceElement(fresh, "id", "k"));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1], fresh);
    EXPECT_EQ(fresh->parent, &root);
    EXPECT_EQ(fresh->GetAttributeText("id", ""), "k");
    // The deep element with the same id is untouched, although it stands earlier in document
    // order.
    EXPECT_EQ(deaths.count["k"], 0);

    // Only the deep one matches now: it is replaced inside x, and deleted.
    fresh->ReplaceAttributeContent("id", "other");
    // With the id of the shallow one changed, the search goes on into x and replaces there.
    auto* deep = new Element("deep", false);
    EXPECT_TRUE(root.ReplaceElement(deep, "id", "k"));
    EXPECT_EQ(x->children[0], deep);
    EXPECT_EQ(deep->parent, x);
    EXPECT_EQ(deaths.count["k"], 1);

    auto* appended = new Element("appended", false);
    // False means that nothing matched, yet the element is still adopted: it goes to the end with
    // the searched value "none" as its id. The caller must not delete it after either result.
    EXPECT_FALSE(root.ReplaceElement(appended, "id", "none"));
    EXPECT_EQ(root.children.back(), appended);
    EXPECT_EQ(appended->parent, &root);
    EXPECT_EQ(appended->GetAttributeText("id", ""), "none");
    // With no new element nothing is replaced or appended.
    EXPECT_FALSE(root.ReplaceElement(nullptr, "id", "none"));

    // A value the new element's typed attribute rejects leaves the tree as it was.
    Element typed("typed", false);
    // The id is a number here, so the text "other" cannot be assigned. That has to fail before the
    // tree changes, or the root would own an object on the stack.
    typed.ReplaceAttributeContent("id", new TQXMLDoubleTQAttribute(1.0));
    EXPECT_THROW(root.ReplaceElement(&typed, "id", "other"), std::invalid_argument);
    EXPECT_EQ(root.children[1], fresh);
}

// The search does not go below the direct children. The matching grandchild comes first in
// document order and still stays, and of the two direct matches only the first is deleted.
TEST(Element, RemoveSubelementTakesOnlyTheFirstDirectMatch) {
    Deaths deaths;
    Element root("root", false);
    Element* holder = root << new Element("holder", false);
    *holder << new CountedElement(deaths, "k");
    root << new CountedElement(deaths, "k");
    Element* second = root << new CountedElement(deaths, "k");
    root.RemoveSubelement("id", "k");
    EXPECT_EQ(deaths.count["k"], 1);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1], second);
    EXPECT_EQ(holder->children.size(), 1u) << "grandchildren are never searched";
    // Without a match the call does nothing.
    root.RemoveSubelement("id", "none");
    EXPECT_EQ(root.children.size(), 2u);
}

// The wrapper takes the position of the wrapped element among its siblings, and the wrapped
// element goes to the end of the wrapper's children, behind those already there.
TEST(Element, WrappingPutsTheWrapperInPlace) {
    Element p("p", false);
    p << new Element("first", false);
    Element* a = p << new Element("a", false);
    p << new Element("last", false);
    auto* w = new Element("w", false);
    *w << new Element("inside", false);
    // Returns the wrapper, so calls can be chained.
    EXPECT_EQ(*a -= w, w);
    EXPECT_EQ(p.children[1], w);
    EXPECT_EQ(w->parent, &p);
    EXPECT_EQ(w->children.back(), a);
    EXPECT_EQ(a->parent, w);

    Element orphan("o", false);
    EXPECT_THROW(
        {
            try {
                // A stack object is possible because the call throws before anything adopts it.
                Element wrapper("w", false);
                orphan -= &wrapper;
            } catch (TQException const& e) {
                EXPECT_STREQ(e.what(), "missing parent.");
                throw;
            }
        },
        TQException);
    Element stranger("s", false);
    stranger.parent = &p; // claims a parent whose list does not hold it
    Element unused("w", false);
    // Written without EXPECT_THROW, so a call that does not throw needs an explicit failure.
    try {
        stranger -= &unused;
        ADD_FAILURE() << "no exception";
    } catch (TQException const& e) {
        EXPECT_STREQ(e.what(), "structure incorrect.");
    }
    // Exchanging with null or with the element itself is refused, and the tree stays as it is.
    EXPECT_FALSE(p.ExchangeElement(a, nullptr));
    EXPECT_FALSE(p.ExchangeElement(w, w));
}

// Every way out of a tree is used once: destruction with the parent, removal, replacement, a
// refused insertion, moving and detaching. A count of 0 would be a leak and 2 a double deletion.
// The inner block ends before the counts are read, so the root is gone by then.
TEST(Element, EveryObjectOfATreeIsDeletedExactlyOnce) {
    Deaths deaths;
    {
        Element root("root", false);
        root << new MemberElement(deaths, "m");
        Element* a = root << new CountedElement(deaths, "a");
        // Passed by pointer, so the element owns it and deletes it; the name "own" is taken from
        // here on.
        a->ReplaceAttributeContent("own", new CountedAttribute(deaths, "a.own"));
        *a << new CountedElement(deaths, "a1");
        root << new CountedElement(deaths, "removed");
        root << new CountedElement(deaths, "replaced");
        root.RemoveSubelement("id", "removed");
        root.ReplaceElement(new CountedElement(deaths, "replacement"), "id", "replaced");

        // The pointer form refuses a taken name; the object stays ours.
        auto rejected = std::make_unique<CountedAttribute>(deaths, "rejected");
        // The exception is a plain int. Ownership passes only on success, so the unique_ptr must
        // still delete the object.
        EXPECT_THROW(a->ReplaceAttributeContent("own", rejected.get()), int);
        // The reference form refuses too, without leaking its proxy.
        CountedAttribute outside(deaths, "outside");
        EXPECT_THROW(a->ReplaceAttributeContent("own", outside), int);
        rejected.reset();

        auto* dropped = new CountedAttribute(deaths, "dropped");
        a->ReplaceAttributeContent("dropped", dropped);
        EXPECT_TRUE(a->RemoveAttribute("dropped"));
        // The second call finds no such name and returns false; the object was deleted by the
        // first.
        EXPECT_FALSE(a->RemoveAttribute("dropped"));

        // Moving children: the emptied source dies alone.
        auto source = std::make_unique<CountedElement>(deaths, "source");
        *source << new CountedElement(deaths, "moved");
        // The children change their parent and leave the source empty. The next line deletes the
        // source while "moved" lives on under the root.
        root.PickUpElements(source.get());
        source.reset();

        // A detached child is the caller's.
        std::unique_ptr<Element> detached(*a << new CountedElement(deaths, "detached"));
        // Until this call both the parent and the unique_ptr hold the child; without it the child
        // would be deleted twice.
        a->DetachChild(detached.get());
        EXPECT_EQ(detached->parent, nullptr);
        detached.reset();
        // Null is ignored.
        a->DetachChild(nullptr);
    }
    for (char const* label :
         {"m", "m.member", "a", "a.own", "a1", "removed", "replaced", "replacement", "rejected",
          "outside", "dropped", "source", "moved", "detached"})
        EXPECT_EQ(deaths.count[label], 1) << label;
}

// The manager must outlive the elements, since it is called from their destruction.
TEST(Element, DestructionTellsTheWidgetManager) {
    RecordingManager manager;
    auto* root = new Element("root", false);
    Element* child = *root << new Element("child", false);
    Element* forgotten = *root << new Element("forgotten", false);
    root->SetWidgetManager(&manager);
    child->SetWidgetManager(&manager);
    forgotten->SetWidgetManager(&manager);
    // Setting null ends the link, so this element dies without a message.
    forgotten->SetWidgetManager(nullptr);
    delete root;
    // The root reports before its child. Only the addresses are compared, as both objects are
    // gone.
    EXPECT_EQ(manager.removed, (std::vector<TQXMLComplexElement*>{root, child}));
}

// The script creates the element, sets its attributes, fills innerHTML and appends the result to
// the body. The outer braces keep the variable's statements in one block.
TEST(Element, AsJavaScriptAddAppendsToTheBody) {
    TQHTML_BaseElement2 p("p", false);
    p.id = "a";
    p << new TQHTML_text2("Hi");
    EXPECT_EQ(p.AsJavaScriptAdd(), "{\n"
                                   "var newelem = document.createElement('p');\n"
                                   "newelem.setAttribute('id','a');\n"
                                   "newelem.innerHTML=\"Hi\";\n"
                                   "document.body.appendChild(newelem);\n"
                                   " }");

    // Without children the innerHTML line still appears, with an empty text.
    Element empty("hr", false);
    EXPECT_EQ(empty.AsJavaScriptAdd(), "{\nvar newelem = document.createElement('hr');\n"
                                       "newelem.innerHTML=\"\";\n"
                                       "document.body.appendChild(newelem);\n }");

    // Quotes in names, texts and inner HTML cannot end the script's strings.
    Element hostile("div", false);
    hostile.ReplaceAttributeContent("title", "it's \"x\"");
    hostile.ReplaceAttributeContent("on'x", "1");
    // A null attribute has no value to set, so the script contains no line for it.
    hostile.ReplaceAttributeContent("bare", static_cast<TQXMLComplexAttribute2*>(nullptr));
    // The line feed must come out as a backslash and an n, because a real line break would end the
    // JavaScript string literal.
    hostile << new TQHTML_text2("a'b\"c\n");
    EXPECT_EQ(hostile.AsJavaScriptAdd(), "{\nvar newelem = document.createElement('div');\n"
                                         "newelem.setAttribute('on\\'x','1');\n"
                                         "newelem.setAttribute('title','it\\'s \\\"x\\\"');\n"
                                         "newelem.innerHTML=\"a\\'b\\\"c\\n\";\n"
                                         "document.body.appendChild(newelem);\n }");
}

// Reads a name and a quoted value, with either kind of quote. Text without "=" changes nothing and
// is no error. A missing or unclosed value marks the element with an error and throws nothing.
TEST(Element, AttributeFromShortText) {
    struct Case {
        std::string text;
        std::string printed;
        bool marked;
    };
    const Case cases[] = {
        {"charset='utf-8'", "<meta charset=\"utf-8\" />\n", false},
        {"charset=\"utf-8\"", "<meta charset=\"utf-8\" />\n", false},
        {"content=''", "<meta content=\"\" />\n", false},
        {"novalue", "<meta />\n", false},
        {"a=", "<meta />\n", true},
        {"a='", "<meta />\n", true},
        {"width='abc'", "<meta width=\"7\" />\n", true},
        {"width='12px'", "<meta width=\"12\" />\n", false},
    };
    for (Case const& c : cases) {
        Element meta("meta", true);
        // Starts with "width": rfind from position 0 can match only there. A typed attribute is
        // put in place first, so the text has to be converted into a number.
        if (c.text.rfind("width", 0) == 0)
            meta.ReplaceAttributeContent("width", new TQXMLInt64_tTQAttribute(7));
        // The operator returns the text it was given and not the element.
        EXPECT_EQ(meta << c.text, c.text);
        // For width, "abc" is no number, so the 7 stays and the element is marked; "12px" is read
        // up to the first letter and gives 12.
        EXPECT_EQ(Printed(meta), c.printed) << c.text;
        EXPECT_EQ(meta.errorMark, c.marked) << c.text;
        if (c.marked) {
            EXPECT_EQ(meta.errorText, "error catched while assigning attritutes");
        }
    }
}

// ReplaceAttributeContent with text fills a name that held null. MergeAttributeContent appends to
// the existing text, "a" and " b" making "a b", and creates the attribute if the name is new.
TEST(Element, AttributeMapOperations) {
    TQHTML_BaseElement2 element("p", false);
    element.ReplaceAttributeContent("n", static_cast<TQXMLComplexAttribute2*>(nullptr));
    EXPECT_TRUE(element.ContainsAttribute("n"));
    element.ReplaceAttributeContent("n", "now text");
    EXPECT_EQ(element.GetAttributeText("n", ""), "now text");

    element.ReplaceAttributeContent("class", "a");
    element.MergeAttributeContent("class", " b");
    EXPECT_EQ(element.cssClass.str(), "a b") << "text reaches the member through its proxy";
    element.MergeAttributeContent("fresh", "x");
    EXPECT_EQ(element.GetAttributeText("fresh", ""), "x");

    // Removes only the proxy. The member id belongs to the element object, so the assignment below
    // is valid but no longer shows in the output.
    EXPECT_TRUE(element.RemoveAttribute("id"));
    element.id = "still alive"; // the member outlives its proxy
    EXPECT_EQ(Printed(element), "<p class=\"a b\" fresh=\"x\" n=\"now text\"></p>");

    // Null is rejected with an exception; any real element passes.
    EXPECT_THROW(element._incheck(nullptr), TQException);
    EXPECT_NO_THROW(element._incheck(&element));
    element.MarkError("one");
    // A second error replaces the text of the first and does not add to it.
    element.MarkError("two");
    EXPECT_TRUE(element.errorMark);
    EXPECT_EQ(element.errorText, "two");
}

// Walks the tree in document order and leaves out the tags, so the text inside <b> lands between
// its neighbours with nothing added.
TEST(Element, AsTextJoinsTheTextNodes) {
    Element p("p", false);
    p << new TQHTML_text2("a");
    Element* b = p << new Element("b", false);
    *b << new TQHTML_text2("b");
    p << new TQHTML_text2("c");
    std::ostringstream out;
    p.AsText(out);
    EXPECT_EQ(out.str(), "abc");
}
