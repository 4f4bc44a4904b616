// The reader's entry point: reads HTML pages, single HTML elements and XML
// files from text or files into element trees, in two phases (grammar to
// parse tree, parse tree to elements). The reader owns the parse tree of its
// last read until the next read or its destruction; the element tree a read
// returns belongs to the caller. One thread at a time per reader and grammar
// set. Failures are TQException (TQException1I with the character position
// where there is one), and their texts are also written to standard output;
// running out of memory at any point of a read is one of them, and leaves
// everything the read made freed.
// Defaults: the HTML operations read files in blocks of 32000 bytes; a block
// size below 1024 is raised to 1024.
#pragma once

#include "reader/grammar.h"

#include <string>

class TQHTML_Document2;
class TQXMLComplexElement;
class formated_output;

class TQDataReader {
public:
    TQDataReader();
    TQDataReader(TQDataReader const&) = delete;
    TQDataReader& operator=(TQDataReader const&) = delete;
    ~TQDataReader();

    // Parses text with the grammar filed under dtd, from its production start,
    // and returns the element the second phase builds (null when it builds
    // none). debug 1 and 2 dump the parse tree (Debug, Debug2) after a
    // successful build. Throws TQException "DTD not known or empty string
    // length=N" for an empty text or a grammar the set lacks (the previous
    // tree stays); TQException1I with the text and position for a text the
    // grammar rejects at a position, and "error while reading element. Hint:
    // " + the reason, at position 0, for any other failure to parse;
    // TQException1I at position 0 for a failure to build.
    TQXMLComplexElement* Read(std::string text, TQDTDs& dtds, std::string dtd, std::string start,
                              unsigned int debug);
    // Reads the whole file in blocks of blocksize bytes (at least 1024) and
    // parses it as above. Null, without output, when the file cannot be
    // opened (or is a directory); TQException when reading it fails.
    TQXMLComplexElement* Read(std::string file, unsigned int blocksize, TQDTDs& dtds,
                              std::string dtd, std::string start, unsigned int debug);

    // Reads an HTML file with the reader's own grammar set and moves what it
    // holds into doc; false when the file cannot be opened. Failures as Read;
    // doc is left as it was then.
    bool ReadHTMLDocument(std::string file, TQHTML_Document2& doc, unsigned int debug);
    // The same for an HTML text; writes "reading from stored element" when it
    // succeeds.
    bool ReadHTMLDocumentFromString(std::string text, TQHTML_Document2& doc, unsigned int debug);
    // Reads an HTML text and hands its first top-level element to element
    // (the caller's from then on): comments, processing instructions and the
    // doctype in front of it are passed over, and a text of nothing but
    // comments yields the first comment. Returns whether element was set;
    // element is written only then. Failures as Read.
    bool ReadHTMLElement(std::string text, TQXMLComplexElement*& element, unsigned int debug);
    // A new element tree equal to element as far as its printed text carries
    // it (printed, then read back), owned by the caller; null for null or
    // when nothing is read back. Failures as Read.
    TQXMLComplexElement* DuplicateHTMLElement(TQXMLComplexElement* element, unsigned int debug);

    // Writes the parse tree of the last read node by node to standard output
    // (nothing without a tree); text must be the text that was read.
    void Debug(std::string& text);
    // Writes the text the parse tree of the last read covers, between two
    // ruler lines (nothing without a tree).
    void Debug2(std::string& text);
    // Writes the highlighted listing of the last read into listing (both
    // passes, then the last row is finished); text must be the text that was
    // read. False without a tree; otherwise whether a node carried an error
    // or a style attribute declaration failed. Failed checks in a style sheet
    // are only shown and recorded in listing.errors. Throws std::out_of_range
    // for a foreign text.
    bool Debug3(std::string& text, formated_output& listing);

    // The root of the parse tree of the last read; null after construction
    // and after a failed read.
    TQDTDElementStruct* tree = nullptr;

private:
    // The bodies of Read and ReadHTMLElement; the public operations turn
    // every failure of theirs, running out of memory included, into
    // TQException.
    TQXMLComplexElement* ReadText(std::string& text, TQDTDs& dtds, std::string const& dtd,
                                  std::string const& start, unsigned int debug);
    bool ReadFirstElement(std::string& text, TQXMLComplexElement*& element, unsigned int debug);
    // The whole file into content; false when it cannot be opened or is a
    // directory, TQException when reading it fails.
    static bool ReadFile(std::string const& file, unsigned int blocksize, std::string& content);
};
