// TQXMLDatabase: one XML document in memory, reached by dotted paths below its
// base element ("window.size.width" is the attribute width of the element
// size inside window), read from and written to a file. The database owns the
// document and every element in it; element pointers it hands out stay valid
// until the next successful read or its destruction. Any thread may call the
// path, element and file operations: they take the database mutex (not
// recursive; the "NL" bodies run with it held and never take it). Referrer()
// is not guarded: the owner of the database serialises its use.
// Files are read in blocks of 32000 bytes and written whole: a new file
// beside the old one takes its place, so a failed write never loses the old
// file. Values are stored escaped, so any value reads back as it was written.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class TQXMLComplexElement;
class TQXML_Document2;

// Called with the path of a file that is about to be read and does not exist,
// so that the caller may create it.
using TQMissingFileCallback = std::function<void(std::string const&)>;

class TQXMLDatabase {
public:
    using ElementList = std::list<TQXMLComplexElement*>;

    // A document holding the declaration <?xml version="1.0" encoding="UTF-8"?>
    // and, unless rootName is empty, an empty base element of that name.
    explicit TQXMLDatabase(std::string const& rootName);
    TQXMLDatabase(TQXMLDatabase const&) = delete;
    TQXMLDatabase& operator=(TQXMLDatabase const&) = delete;

    // Sets the attribute a path names, creating the elements on the way;
    // without the lock. A bad path changes nothing (see SetElementAttribute).
    virtual void _SetElementAttributeNL(std::string const& path, std::string const& value);
    // The value of the attribute a path names, or def; without the lock.
    virtual std::string _GetElementAttributeNL(std::string const& path, std::string const& def);
    virtual ~TQXMLDatabase();
    // Writes the document to the file at path (printing "writing: " and the
    // path on standard output first). Throws TQException "could not write " +
    // path + ": " + the reason; the previous file then stays as it was.
    virtual void DBWriteOnDisk(std::string const& path);
    // Replaces the document by the file at path and takes its first element as
    // the new base element. A missing file is first handed to callback (an
    // empty callback throws std::bad_function_call). Throws TQException "no
    // config was found - " + path when the file cannot be read, "no element
    // was found in " + path for a file without an element that holds words
    // (which could not be kept) or nothing at all (which would be written
    // back empty), and passes on the reader's TQException for a malformed
    // file or for running out of memory; the document and the base directory
    // then stay as they were.
    virtual void DBReadFromDisk(std::string const& path,
                                TQMissingFileCallback const& callback = NoCallback());
    // Sets the attribute named by the last piece of the path on the element the
    // other pieces lead to, creating missing elements. Never reports failure:
    // a path with fewer than two pieces, an empty piece ("a..b", "a.b."), a
    // name the file could not carry, or no base element changes nothing; nor
    // does a path whose elements would nest deeper than a file is read back
    // with (TQ_READER_MAX_NESTING levels, counted from the document, so 511
    // steps below a base element at the top), or one that would make an
    // element of the sole element name, which are logged at level 0.
    virtual void SetElementAttribute(std::string const& path, std::string const& value);
    // The attribute's value, or def when the path is bad or leads nowhere.
    virtual std::string GetElementAttribute(std::string const& path, std::string const& def);
    // The attribute's value, or def, which is then stored (one lock for both).
    virtual std::string GetSetElementAttribute(std::string const& path, std::string const& def);
    // Appends the elements a path of element names leads to: at each step the
    // element itself when its name matches, else its first matching child; the
    // last step appends all matches. A missing step appends nothing. Throws
    // TQException "the base element must have a length" without a base
    // element, "the element name can't be empty" for an empty path or piece.
    virtual void GetElements(std::string const& path, ElementList& list);
    // Appends every element of the type below and including the base element,
    // in document order. Throws TQException "the base element must have a
    // length" without a base element.
    virtual void GetElementsOfType(std::string const& type, ElementList& list);
    // The names of those who have this database open.
    virtual std::set<std::string>& Referrer();
    // The content of the "stringvariable" element at
    // "project.stringvariables.stringvariable" whose "name" is name, printed
    // (text and markup as they stand); def when there is none.
    virtual std::string GetStringVariable(std::string const& name, std::string const& def);
    // Whether such a string variable exists.
    virtual bool IsStringVariable(std::string const& name);

    // The directory of the last file read, with its trailing "/" ("" before).
    std::string GetBaseDir();
    // Walks the path from the base element (see SetElementAttribute), creating
    // missing elements when create is set, and hands the attribute name back.
    // Null when an element is missing. Throws TQException "the base element
    // must have a length", "the element and attribute name can't be empty"
    // (fewer than two pieces), "bad path: " + path (an empty piece, a name
    // the file could not carry, a step naming text, comments or instructions,
    // or, when creating, a step that would make an element of the sole
    // element name) or, when creating, "path nests too deep: " + the start of
    // the path (see SetElementAttribute); nothing is created then.
    TQXMLComplexElement* _localize_Element(std::string const& path, std::string& attributeName,
                                           bool create);

    // The callback that does nothing.
    static TQMissingFileCallback NoCallback();

protected:
    // Reads and parses the file at path, handing a missing file to callback
    // first; the database is left alone. Failures as DBReadFromDisk, and
    // TQException "ERROR: out of memory while reading " + path when memory
    // runs out (what the read made is freed).
    static std::unique_ptr<TQXML_Document2> ReadDocument(std::string const& path,
                                                         TQMissingFileCallback const& callback);
    // Makes document the database's document, its first element the base
    // element and path's directory the base directory; the caller holds the
    // mutex.
    void AdoptNL(std::unique_ptr<TQXML_Document2> document, std::string const& path);
    // The document's text as a file holds it; the caller holds the mutex.
    std::string PrintedNL();
    // GetElements with the mutex held by the caller.
    void ElementsNL(std::string const& path, ElementList& list);

    std::string baseDir_;
    std::string baseElementName_;
    std::unique_ptr<TQXML_Document2> document_;
    TQXMLComplexElement* baseElement_ = nullptr; // inside document_, may be null
    std::set<std::string> referrers_;
    // A name that no element a path makes may carry, for a document whose
    // reader takes exactly one element of it; empty (any name) unless a
    // derived class sets it.
    std::string soleElementName_;
    std::mutex mutex_;
};
