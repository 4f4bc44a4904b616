// Reading when memory runs out: every allocation of a read is refused in turn,
// and the read must then fail with TQException and free all it made, or, where
// it copes with the refusal, return exactly what it returns with memory to
// spare. The program replaces operator new (tests/support/failing_new.h), so
// it runs as a program of its own.
#include "support/failing_new.h"

#include "base/exception.h"
#include "model/html_document.h"
#include "reader/css_grammar.h"
#include "reader/data_reader.h"
#include "reader/html_grammar.h"
#include "reader/text_grammars.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Mixes a style sheet, a script, a style attribute, unclosed list items, cells and paragraphs, a
// stray end tag and a CDATA section, so that refusals also hit the embedded languages and the
// repair of wrong nesting.
char const kPage[] = R"(<!DOCTYPE html>
<!-- a page with a bit of everything the reader knows -->
<html><head><title>Alloc</title>
<style type="text/css">
/* rules */
p.x { color: red; margin: 0 auto }
@media print { body { font-size: 10pt } }
</style>
<script type="text/javascript">if (a < b && c > d) { f(); }</script>
<meta charset="utf-8">
</head>
<body class="main" style="color: blue; width: 10px">
<div id=d1 hidden data-x = 'y'>text <b>bold</b> more<br>after</div>
<ul><li>one<li>two</ul>
<table><tr><td>a<td>b<tr><td>c</table>
<pre>  keep  <br>  this </pre>
<p>one<p>two</span>
<form action="x"><input type="text" name="n" value="v"><select><option>Red</select></form>
<?php echo 1; ?>
<![CDATA[raw <kept> & here]]>
</body></html>
)";

char const kXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE narvo [
  <!ENTITY who "me">
  <!ELEMENT narvo ANY>
]>
<!-- configuration -->
<narvo>
<demo a="1" b='two' c="&amp;&lt;">
<projects><project name="p1" projectpath="p1"></project><empty/></projects>
<text>some words <i>and</i> more</text>
<code><![CDATA[if (a < b) { c = "&"; }]]></code>
</demo>
</narvo>)";

// A read under test: prepare runs with memory to spare, read runs with one
// allocation refused. What read leaves in the target is printed afterwards.
struct Target {
    // Holds the document a read fills, the element it returns, or the source of a duplication that
    // the copy then replaces. It owns whatever it holds.
    std::unique_ptr<TQXMLComplexElement> element;
    std::unique_ptr<TQDTDs> grammars;
    // The reads move this text away, so prepare has to set it anew for each attempt.
    std::string text;
};

std::string Printed(TQXMLComplexElement const* element) {
    if (element == nullptr)
        return "(null)";
    std::ostringstream out;
    element->print(out);
    return out.str();
}

// Runs the read without a refusal first, to count its allocations and record its result, then
// repeats it with allocation k refused. Each attempt gets a new target and a new reader, so that
// allocation k falls on the same point of the read. An attempt passes if it throws TQException
// with a message or if it prints the recorded result, and if it leaves no block behind.
void FailEachAllocation(std::function<void(Target&)> const& prepare,
                        std::function<void(TQDataReader&, Target&)> const& read) {
    std::string expected;
    long allocations = 0;
    {
        failing_new::Quiet quiet;
        // The second pass overwrites the count and the result of the first, so both come from a
        // process that has already done this read once.
        for (int warm = 0; warm < 2; ++warm) { // per-thread scratch storage settles
            Target target;
            prepare(target);
            TQDataReader reader;
            // Armed after prepare and after the reader is made, so that their allocations are not
            // counted.
            failing_new::Arm(0);
            try {
                read(reader, target);
                // Printing allocates too, so counting ends before the result is printed.
                failing_new::Disarm();
                expected = Printed(target.element.get());
            } catch (TQException const& e) {
                failing_new::Disarm();
                expected = std::string("failure: ") + e.what();
            }
            allocations = failing_new::counted;
        }
    }
    ASSERT_GT(allocations, 0);
    // The 9 is the length of the prefix "failure: ". If it is there, the read fails even with
    // memory to spare, and no attempt below may succeed.
    bool const fails = expected.compare(0, 9, "failure: ") == 0;
    // Every allocation up to a few thousand, an even spread beyond.
    long const stride = allocations / 3000 + 1;
    // Up to 2999 allocations the stride is 1 and each one is refused in turn. With 7000 it is 7000
    // / 3000 + 1 = 3, so k runs 1, 4, 7 and so on, and there are at most 3000 attempts whatever
    // the count.
    for (long k = 1; k <= allocations; k += stride) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
        // Taken outside the inner block, whose end destroys target, reader and exception, so the
        // comparison after it sees just what the read failed to free.
        long const live = failing_new::live;
        {
            failing_new::Quiet quiet;
            Target target;
            prepare(target);
            TQDataReader reader;
            bool failed = false;
            failing_new::Arm(k);
            try {
                read(reader, target);
            } catch (TQException const& e) {
                failed = true;
                // Refusals end before the message is copied into a string, which may itself
                // allocate.
                failing_new::Disarm();
                EXPECT_NE(std::string(e.what()), "");
            } catch (...) {
                failing_new::Disarm();
                ADD_FAILURE() << "a failure other than TQException";
                failed = true;
            }
            failing_new::Disarm();
            // If allocation k was not reached, the attempt tested nothing, so this must hold even
            // when the read came through.
            EXPECT_TRUE(failing_new::refused) << "the read no longer allocates the same way";
            if (!failed) {
                EXPECT_FALSE(fails) << "a read that fails succeeded";
                EXPECT_EQ(Printed(target.element.get()), expected)
                    << "a refusal changed the result";
            }
        }
        ASSERT_EQ(failing_new::live, live) << "the failed read left blocks behind";
    }
}

void PrepareHTML(Target& target) {
    target.text = kPage;
    target.element = std::make_unique<TQHTML_Document2>();
}

// The grammars are handed over as raw pointers. The set has to free them, or the block count after
// each attempt would not match.
void PrepareGrammars(Target& target, char const* text) {
    target.text = text;
    target.grammars = std::make_unique<TQDTDs>();
    (*target.grammars)["HTMLdocument"] = new TQDTD_HTML();
    (*target.grammars)["XMLdocument"] = new TQDTD_XML();
    (*target.grammars)["JSdocument"] = new TQDTD_JS();
    (*target.grammars)["CSSdocument"] = new TQDTD_CSS();
}

TEST(ReadWithoutMemory, AnHtmlPageFailsWithTQExceptionWhereverMemoryRunsOut) {
    FailEachAllocation(PrepareHTML, [](TQDataReader& reader, Target& target) {
        // The cast relies on PrepareHTML having stored a TQHTML_Document2 in element.
        reader.ReadHTMLDocumentFromString(std::move(target.text),
                                          static_cast<TQHTML_Document2&>(*target.element), 0);
    });
}

TEST(ReadWithoutMemory, AnXmlFileFailsWithTQExceptionWhereverMemoryRunsOut) {
    FailEachAllocation([](Target& target) { PrepareGrammars(target, kXml); },
                       [](TQDataReader& reader, Target& target) {
                           // If Read throws, reset does not run and no pointer comes back, so
                           // everything built up to then is the reader's to free.
                           target.element.reset(reader.Read(std::move(target.text),
                                                            *target.grammars, "XMLdocument",
                                                            "Document", 0));
                       });
}

TEST(ReadWithoutMemory, ReadingOneElementAndDuplicatingItFailWithTQException) {
    FailEachAllocation([](Target& target) { target.text = "<!-- c --><div id=a><p>x<br>y</div>"; },
                       [](TQDataReader& reader, Target& target) {
                           // Handed to the target only after the read returns. On a throw nothing
                           // here deletes it, and the block count shows whether the reader did.
                           TQXMLComplexElement* element = nullptr;
                           reader.ReadHTMLElement(std::move(target.text), element, 0);
                           target.element.reset(element);
                       });
    FailEachAllocation(
        [](Target& target) {
            // The page is read while preparing, with a reader of its own, so refusals strike the
            // duplication alone.
            target.element = std::make_unique<TQHTML_Document2>();
            TQDataReader reader;
            failing_new::Quiet quiet;
            reader.ReadHTMLDocumentFromString(kPage,
                                              static_cast<TQHTML_Document2&>(*target.element), 0);
        },
        [](TQDataReader& reader, Target& target) {
            // The copy is complete before reset deletes the source it was made from. If the
            // copying throws, the target still owns the source.
            target.element.reset(reader.DuplicateHTMLElement(target.element.get(), 0));
        });
}

TEST(ReadWithoutMemory, AReadThatFailsAnywayStillFailsWithTQException) {
    FailEachAllocation([](Target& target) { PrepareGrammars(target, "<p>a</p> < b"); },
                       [](TQDataReader& reader, Target& target) {
                           target.element.reset(reader.Read(std::move(target.text),
                                                            *target.grammars, "HTMLdocument",
                                                            "Document", 0));
                       });
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros, while Clang answers through __has_feature. That test is nested because
// a preprocessor without __has_feature could not parse the call in a shared condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The case as it was met: a large page of unclosed paragraphs in a process
// whose address space is too small for its element tree. The read runs in a
// child process, which exits 0 when it failed with TQException and 2 when the
// page fitted after all (an emulator that does not apply the limit).
TEST(ReadWithoutMemory, ALargePageInASmallAddressSpaceFailsWithTQException) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    std::string page;
    // A paragraph takes 22 bytes, so 4 MiB hold about 190,000 of them, each unclosed.
    while (page.size() < 4u * 1024 * 1024)
        page += "<p>unclosed paragraph ";
    // The hard limit is lowered too, and an ordinary process cannot raise it again, so it is
    // applied in a child to spare the tests that follow.
    pid_t const child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 300ul * 1024 * 1024;
        // Status 3 is neither success nor skip, so a limit that could not be set fails the last
        // check. _Exit leaves without running exit handlers or flushing the stream buffers copied
        // from the parent.
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(3);
        failing_new::Quiet quiet;
        TQDataReader reader;
        TQHTML_Document2 doc;
        try {
            reader.ReadHTMLDocumentFromString(std::move(page), doc, 0);
        } catch (TQException const&) {
            std::_Exit(0);
        }
        std::_Exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the read ended the process: signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "the address-space limit does not hold here: the page fitted";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
