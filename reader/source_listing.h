// The highlighted source listing of a parsed document: every line numbered,
// every token of the parse tree in a span named after its production, errors
// and failed CSS checks marked with their message as a tooltip, the reader's
// repair warnings as list items, and the lines they point to anchored. The
// walk is TQDTDElementStruct::Debug3, its entry TQDataReader::Debug3; this
// writer turns the pieces into rows. The application owns both streams and
// reads the members directly; one thread at a time per writer. Everything
// that comes from the document is HTML-escaped; rows are numbered with at
// least three digits (001), and anchors are named "aroundline" + the line.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class TQDTDElementStruct;

// One finished row: its number text (empty for a row finished without a
// number), its spans each line ended by a line feed, and whether a span of it
// carries a title.
struct format_output_buffer {
    std::string number;
    std::string content;
    bool titled = false;
};

class formated_output {
public:
    // Rows go to out, warning items to comments (both the caller's, which
    // must outlive the writer); rows are numbered from line + 1.
    formated_output(std::ostringstream& out, std::ostringstream& comments, unsigned int line);
    formated_output(formated_output const&) = delete;
    formated_output& operator=(formated_output const&) = delete;

    // Writes text as spans of styleclass with the title (none when empty).
    // bylines false: one span into the open row, flags untouched. bylines
    // true: one span per line, starting and finishing numbered rows as line
    // feeds pass; firstclass, when not empty, is the first span's class. The
    // arguments are written as given: escaping is the caller's.
    void streamout(std::string styleclass, std::string text, bool bylines, std::string title,
                   std::string firstclass);
    // Writes "<li>" + text + "</li>" to comments; nothing for an empty text.
    void streamout_comment(std::string text);
    // Finishes the open row into buffer (an empty number when no row began).
    void WriteStreams();
    // Empties the stream and clears its state; its format settings stay.
    void EmptyBuffer(std::ostringstream& stream);
    // Writes every row of buffer to out, number cell first; anchored cells
    // for titled rows and for lines named in anchors. Rows stay in buffer.
    void writebuffer();

    std::vector<format_output_buffer> buffer;
    std::ostringstream& out;
    std::ostringstream& comments;
    std::ostringstream numberstream;
    std::ostringstream linestream;
    bool linepending = false;
    bool linetitled = false;
    std::uint32_t linecounter = 0;
    bool started = false;
    bool atlinestart = false;
    bool cssvalueok = false;
    // CSS check messages by "around line N"; the last one per line wins.
    std::map<std::string, std::string> errors;
    // Lines (decimal, no leading zeros) that the warnings link to.
    std::set<std::string> anchors;

private:
    friend class TQListingWalk; // the walk of TQDTDElementStruct::Debug3

    // Adds to anchors what the text of comments links to. Scans only what
    // was added since the last call, so a listing with many warnings stays
    // linear; comments is copied only when someone else wrote to it.
    void CollectAnchors();

    std::string seen_;       // what comments held at the last scan
    bool seenValid_ = false; // seen_ mirrors comments
    std::size_t resume_ = 0; // where the next scan of seen_ begins
};
