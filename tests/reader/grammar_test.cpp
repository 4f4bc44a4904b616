/*
 * Tests the parts that reading is built from: ownership of grammars and productions, lookup of
 * productions, linking of tree nodes, failures during a read, and the searches that a TQReadScope
 * remembers. A Probe stands in for a real production, either to count destructions or to fail on
 * purpose in the middle of a read. The node tests call the linking methods by hand, in the order
 * in which a production would, and follow how each moves the current position. The scope tests
 * compare remembered answers with plain searches or fresh readings of the same text.
 */
#include "read_support.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "reader/read_scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A production that counts its destructions and does what a test asks.
struct Probe : TQDTDElement {
    // What Read does when called. NoMatch is the default, since the ownership and node tests never
    // need Read to produce anything.
    enum class Act { NoMatch, Leaf, ThrowOutOfRange, ThrowInt };
    Probe(int& deaths, Act act = Act::NoMatch)
        : TQDTDElement("Probe"), deaths_(deaths), act_(act) {}
    // The only sign of a deletion that the tests see: a production deleted twice or not at all
    // changes the count.
    ~Probe() override { ++deaths_; }
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override {
        switch (act_) {
        case Act::Leaf:
            return _out_result_structure(_enter_in_structure(parent, dtds, 0), dtds,
                                         static_cast<unsigned int>(text.size()), 0);
        case Act::ThrowOutOfRange:
            // Links an opened node under the parent before throwing, so the failure meets a tree
            // that already holds a node from this production.
            _out_result_structure(parent, dtds, 1, 1); // a node the failure must not leak
            throw std::out_of_range("probe");
        case Act::ThrowInt:
            // An int is no std::exception, so only a handler that catches everything can turn it
            // into a reader exception.
            throw 7;
        case Act::NoMatch:
            break;
        }
        // A null result means that nothing matched at this position; the parent is left as it was.
        return nullptr;
    }
    int& deaths_;
    Act act_;
};

// A grammar with three filled keys but only two production objects, and one null entry.
struct ProbeGrammar : TQDTD {
    ProbeGrammar(int& grammarDeaths, int& productionDeaths) : deaths_(grammarDeaths) {
        name = "Probe";
        start = "Document";
        auto* shared = new Probe(productionDeaths);
        productions["A"] = shared;
        productions["B"] = shared; // one object under two keys
        productions["C"] = new Probe(productionDeaths);
        // The key exists but holds no production. Deleting has to pass over it, and a lookup has
        // to treat it like a missing key.
        productions["D"] = nullptr;
    }
    ~ProbeGrammar() override { ++deaths_; }
    int& deaths_;
};

TEST(GrammarSet, DeletesEachGrammarAndProductionOnceAndSkipsNullEntries) {
    int grammarDeaths = 0;
    int productionDeaths = 0;
    {
        // The inner block ends the life of the set before the counters are checked.
        TQDTDs set;
        auto* grammar = new ProbeGrammar(grammarDeaths, productionDeaths);
        set["one"] = grammar;
        // The same grammar under two names, as B shares the production of A. Deleting once per key
        // instead of once per object would free both twice.
        set["two"] = grammar;
        set["none"] = nullptr;
        set.SetOwners();
        EXPECT_EQ(grammar->owner, &set);
        EXPECT_EQ(&set.Grammar("two"), grammar);
        // A null entry and an absent name fail alike, so callers never get a reference to nothing.
        EXPECT_THROW(set.Grammar("none"), TQException);
        EXPECT_THROW(set.Grammar("missing"), TQException);
    }
    EXPECT_EQ(grammarDeaths, 1);
    // Three keys, but A and B share one object, so two productions die.
    EXPECT_EQ(productionDeaths, 2);
}

TEST(GrammarSet, AMissingProductionIsNamedInTheFailure) {
    int grammarDeaths = 0;
    int productionDeaths = 0;
    ProbeGrammar grammar(grammarDeaths, productionDeaths);
    // D is present but null and E is absent; both must give the same message with the key in it.
    for (char const* key : {"D", "E"}) {
        try {
            grammar.Production(key);
            ADD_FAILURE() << key;
        } catch (TQException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("ERROR: grammar \"Probe\" has no production \"") + key + "\"");
        }
    }
    EXPECT_THROW(grammar.Production(TQProductionKey::Attribute), TQException);
}

// The first read may leave resolved productions behind in the grammar. Replacing an entry
// afterwards must still take effect in the next read with the same set.
TEST(GrammarSet, ResolvedProductionsFollowChangesBetweenReads) {
    GrammarSet grammars;
    TQDTD& html = grammars.set.Grammar("HTMLdocument");
    std::string text = "<p>a</p>";
    ParseTree first = grammars.Read(text, "HTMLdocument");
    ASSERT_EQ(first->children.size(), 1u);
    // Words now fail: the word is read as nothing the page can hold, and the
    // page ends before it.
    int deaths = 0;
    // The map holds plain pointers, so the old production is deleted by hand before its entry is
    // overwritten.
    delete html.productions["T"];
    html.productions["T"] = new Probe(deaths);
    ParseTree second = grammars.Read(text, "HTMLdocument");
    ASSERT_EQ(second->children.size(), 1u);
    // In the first read the p held its tag end, the word and the closing tag. Now it holds the tag
    // end and one Error node.
    ASSERT_EQ(second->children[0]->children.size(), 2u);
    EXPECT_EQ(second->children[0]->children[1]->name, "Error");
}

class NodeOperations : public ::testing::Test {
protected:
    // Productions take the current grammar from the top of the stack, so the stack needs an entry
    // before any node is made.
    NodeOperations() : production(deaths, Probe::Act::NoMatch) { dtds.push(&grammar); }
    // Declared before production, so it is destroyed after it: the destructor of the Probe still
    // counts here.
    int deaths = 0;
    Probe production;
    TQDTD grammar;
    std::stack<TQDTD*> dtds;
};

TEST_F(NodeOperations, ARootCarriesTheProductionAndTheGrammarOnTop) {
    ParseTree root(production._enter_in_structure(nullptr, dtds, 1));
    EXPECT_EQ(root->name, "Probe");
    EXPECT_EQ(root->production, &production);
    EXPECT_EQ(root->dtd, &grammar);
    EXPECT_EQ(root->htmlmode, 1);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->posstart + root->posend + root->current, 0u);
    // With a parent given, the method makes no node and hands the parent back, so a production can
    // call it at any depth.
    EXPECT_EQ(production._enter_in_structure(root.get(), dtds, 0), root.get());
}

// The last argument of _out_result_structure decides where reading goes on: 1 returns the new
// node, 0 the parent, and -1 the parent of the parent. Each new node starts at the parent's
// current position and moves it to the given end.
TEST_F(NodeOperations, LinkingReturnsWhereReadingGoesOn) {
    ParseTree root(production._enter_in_structure(nullptr, dtds, 1));
    TQDTDElementStruct* open = production._out_result_structure(root.get(), dtds, 3, 1);
    EXPECT_EQ(open->parent, root.get());
    EXPECT_EQ(open->level, 1);
    EXPECT_EQ(open->htmlmode, 1);
    EXPECT_EQ(root->current, 3u);
    // The leaf covers bytes 3 to 5. It stays on level 1 like the element that holds it, because
    // only an opening node raises the level.
    EXPECT_EQ(production._out_result_structure(open, dtds, 5, 0), open);
    EXPECT_EQ(open->children.back()->posstart, 3u);
    EXPECT_EQ(open->children.back()->level, 1);
    EXPECT_EQ(open->current, 5u);
    // A node filled through its children keeps an empty range.
    TQDTDElementStruct* group = production._out_result_structure_step0(open, dtds, open->current);
    production._out_result_structure(group, dtds, 8, 0);
    EXPECT_EQ(production._out_result_structure_step1(group, group->current, 0), open);
    EXPECT_EQ(group->posstart, group->posend);
    EXPECT_EQ(open->current, 8u);
    EXPECT_EQ(production._out_result_structure(open, dtds, 9, -1), root.get());
    EXPECT_EQ(root->current, 9u);
    EXPECT_EQ(open->children.back()->openclose, -1);
    // Closing a child of the root returns null: there is nothing above.
    EXPECT_EQ(production._out_result_structure(root.get(), dtds, 10, -1), nullptr);
}

TEST_F(NodeOperations, ARepairCloseHasAnEmptyRangeAtTheElementsCurrent) {
    ParseTree root(production._enter_in_structure(nullptr, dtds, 0));
    TQDTDElementStruct* open = production._out_result_structure(root.get(), dtds, 3, 1);
    production._out_result_structure(open, dtds, 6, 0);
    // The closing node stands at 6, where the content of the element ends, but carries the given
    // position 9 upwards, so that the root goes on from 9.
    EXPECT_EQ(production._close_tag_explicitly(open, dtds, 9, "li"), root.get());
    TQDTDElementStruct* closing = open->children.back();
    EXPECT_EQ(closing->posstart, 6u);
    EXPECT_EQ(closing->posend, 6u);
    EXPECT_EQ(closing->current, 9u);
    EXPECT_EQ(closing->lasttag, "li");
    EXPECT_EQ(closing->openclose, -1);
    EXPECT_EQ(closing->level, 1);
    EXPECT_EQ(root->current, 9u);
    // The root has no parent to return to, so it is handed back unchanged and gets no closing
    // node.
    EXPECT_EQ(production._close_tag_explicitly(root.get(), dtds, 9, "x"), root.get());
    EXPECT_EQ(root->children.size(), 1u);
}

// Both exceptions rise from the word production after "<p>" has been read, so a partial tree
// exists. A standard exception keeps its text behind a prefix; anything else gets a fixed message.
TEST(ReadFailures, BecomeReaderExceptionsAndFreeThePartialTree) {
    struct Case {
        Probe::Act act;
        char const* message;
    } const cases[] = {
        {Probe::Act::ThrowOutOfRange, "ERROR: reading stopped: probe"},
        {Probe::Act::ThrowInt, "an unknown exception was caught."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        GrammarSet grammars;
        TQDTD& html = grammars.set.Grammar("HTMLdocument");
        int deaths = 0;
        delete html.productions["T"];
        html.productions["T"] = new Probe(deaths, c.act);
        std::string text = "<p>word";
        try {
            grammars.Read(text, "HTMLdocument");
            ADD_FAILURE() << "no exception";
        } catch (TQException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// One scope answers all the questions about a text, so every query after the first may meet a
// remembered answer.
TEST(ReadScope, SearchesAndLinesAgreeWithPlainCounting) {
    std::string text = "a>b\n>c-->d\n\n--> >";
    TQReadScope scope(text);
    // Forwards, backwards and again: remembered answers stay right.
    for (std::size_t from : {0u, 2u, 1u, 5u, 3u, 16u, 17u, 18u, 0u}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(scope.Find('>', from), text.find('>', from));
        EXPECT_EQ(scope.Find("-->", from), text.find("-->", from));
    }
    // In any letter case, forwards and backwards alike.
    std::string page = "a</Style>b</STYLE></style";
    TQReadScope pageScope(page);
    struct Case {
        std::size_t from;
        // The three matches start at 1, 10 and 18. Starting on a match finds that match, and
        // starting one byte after it finds the next one.
        std::size_t found;
    } const cases[] = {{0, 1},
                       {2, 10},
                       {1, 1},
                       {11, 18},
                       {10, 10},
                       {19, std::string::npos},
                       {25, std::string::npos},
                       {30, std::string::npos},
                       {0, 1}};
    for (Case const& c : cases)
        EXPECT_EQ(pageScope.FindCaseless("</style", c.from), c.found) << c.from;
    // Goes two positions past the end of the text, where the line must still agree with plain
    // counting.
    for (std::size_t pos = 0; pos <= text.size() + 2; ++pos)
        EXPECT_EQ(scope.Line(pos), LineCount(text, static_cast<unsigned int>(pos))) << pos;
}

TEST(ReadScope, RemembersSubsetReadingsThatReadAsTheyDoAlone) {
    // Stretches that a reading scans byte by byte, long enough to pass a
    // place where a remembered reading pauses (every 128 bytes), and
    // moved a byte at a time so that their ends fall on every offset from
    // such a place; each followed by declarations and the subset's end, or
    // ending the text. How a subset from the doctype's "[" reads:
    enum Outcome {
        EndsAtTheEnd,   // at the "]" of "]>"
        EndsAtTheStart, // at the "]" that the stretch starts with
        RunsOut,        // to the end of the text: npos, stopped at its end
        StopsAtTheStart // npos, stopped where the stretch starts
    };
    struct Case {
        std::string stretch;
        // The outcome when the tail with its declaration and "]>" comes after the stretch; last is
        // the outcome when the text ends with the stretch. An open "<!ELEMENT " ends at the first
        // ">" of the tail, but without the tail it runs out.
        Outcome followed;
        Outcome last;
    };
    std::string const run(300, 'n');
    std::string const blanks(300, ' ');
    Case const cases[] = {
        {"<!--" + run + "-->", EndsAtTheEnd, RunsOut},
        {"<!--" + run, RunsOut, RunsOut},
        {"<?" + run + "?>", EndsAtTheEnd, RunsOut},
        {"<?" + run, RunsOut, RunsOut},
        {"<!ENTITY e \"" + run + ">\">", EndsAtTheEnd, RunsOut},
        {"<!ENTITY e '" + run + "]>'>", EndsAtTheEnd, RunsOut},
        {"<!ENTITY e '" + run, RunsOut, RunsOut},
        {"<!ELEMENT " + run + ">", EndsAtTheEnd, RunsOut},
        {"<!ELEMENT " + run, EndsAtTheEnd, RunsOut},
        {"%" + run + ";", EndsAtTheEnd, RunsOut},
        {"%" + run + " ", StopsAtTheStart, StopsAtTheStart},
        {"%" + run, StopsAtTheStart, StopsAtTheStart},
        {blanks, EndsAtTheEnd, RunsOut},
        {"]" + blanks + ">", EndsAtTheStart, EndsAtTheStart},
        {"]" + blanks + "x", StopsAtTheStart, StopsAtTheStart},
        {"]" + blanks, StopsAtTheStart, EndsAtTheStart},
    };
    std::string const head = "<!DOCTYPE r [<!-- c -->";
    // Its "]" is the last one in the text, so rfind finds the real end even where the stretch
    // holds a quoted "]>".
    std::string const tail = " <!ELEMENT b (c)>]> x";
    for (Case const& c : cases) {
        // Even shifts add the tail and odd ones leave it out. With shift / 2 blanks in front, both
        // forms move through 260 offsets, more than two full distances of 128.
        for (std::size_t shift = 0; shift < 520; ++shift) {
            bool const followed = shift % 2 == 0;
            std::string const text =
                std::string(shift / 2, ' ') + head + c.stretch + (followed ? tail : std::string());
            SCOPED_TRACE(text);
            std::size_t const at = shift / 2 + head.size();
            // The starting value is already the result for RunsOut; the other outcomes change it.
            TQSubsetReading expected{std::string::npos, text.size()};
            switch (followed ? c.followed : c.last) {
            case EndsAtTheEnd:
                expected = {text.rfind(']'), text.rfind(']')};
                break;
            case EndsAtTheStart:
                expected = {at, at};
                break;
            case RunsOut:
                break;
            case StopsAtTheStart:
                expected.stop = at;
                break;
            }
            // Checks the plain reading against the written outcome first, because it serves as the
            // measure for the remembered readings below.
            TQSubsetReading const alone =
                TQReadDoctypeSubset(text.data(), text.find('[') + 1, text.size());
            ASSERT_EQ(alone.end, expected.end);
            ASSERT_EQ(alone.stop, expected.stop);
            // Readings from anywhere, later ones behind earlier ones so that
            // they meet what those remembered; then all again, forwards.
            TQReadScope scope(text);
            for (std::size_t round = 0; round < 2; ++round) {
                // Steps of 11 land in the middle of names, comments and blanks too. No outcome is
                // written down for such starts, so they are compared with a fresh reading from the
                // same position.
                for (std::size_t i = 0; i <= text.size(); i += 11) {
                    std::size_t const from = round == 0 ? text.size() - i : i;
                    TQSubsetReading const remembered = scope.ReadSubset(from);
                    TQSubsetReading const read =
                        TQReadDoctypeSubset(text.data(), from, text.size());
                    ASSERT_EQ(remembered.end, read.end) << from;
                    ASSERT_EQ(remembered.stop, read.stop) << from;
                }
            }
        }
    }
}

} // namespace
