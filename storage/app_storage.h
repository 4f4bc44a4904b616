// TQPersistentAppStorage: what an application keeps on the device. Its
// configuration "./<app>.xml" (root element "narvo", the application's own
// element inside it, project entries at "<app>.projects.project"; a path
// never makes a second "narvo": no read takes a file with two), its
// projects (each an XML file "<dir>/<name>.xml" below "./<app>_projects/"),
// global string variables (memory only), stored pages, and the substitution
// of "[[name]]" and "[[!command]]" placeholders in page templates.
// The program owns the storage; the storage owns the open project databases
// (also those a refresh replaced, until their last holder closes them) and
// the stored pages. Threads: configuration and project operations from one
// thread at a time; request jobs of any thread may read stored pages and run
// ReplaceStringVariables while the application leaves those maps alone.
// Limits: a substitution stops after 100000 placeholders or 16 MiB of
// inserted text, leaving the rest of the template as it was.
#pragma once

#include "storage/string_storage.h"
#include "storage/xml_database.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Who asks for the project list; carries nothing yet.
class TQUserCredentials {};

class TQPersistentAppStorage : public TQXMLDatabase {
public:
    using StoredPages = std::map<std::string, TQStringStorage>;

    // An empty configuration (an empty "narvo" element); no application.
    TQPersistentAppStorage();
    // Reads "./" + appName + ".xml" and selects the application; failures as
    // ReadFromDisk.
    explicit TQPersistentAppStorage(std::string const& appName);
    // Discards every open project unwritten.
    ~TQPersistentAppStorage() override;

    // Writes the configuration to "./" + name + ".xml" ("./" + application
    // name + ".xml" for an empty name). Throws TQException "bad configuration
    // name: " + name for a name ReadFromDisk would refuse, and as
    // DBWriteOnDisk when the file cannot be written.
    virtual void WriteOnDisk(std::string const& name);
    // Reads "./" + appName + ".xml" and selects the application. Throws
    // TQException "bad application name: " + appName (see SelectApplication),
    // "no config was found - " + path, the reader's failures, "could not
    // read the application config base 'narvo'" unless the file holds exactly
    // one "narvo" element, and "path nests too deep: " + appName (see
    // SelectApplication); after any failure the configuration, the
    // application and the selection stay as they were.
    virtual void ReadFromDisk(std::string const& appName);
    // Makes the one "narvo" element the base element and adds the element
    // appName below it when there is none. Throws TQException "could not read
    // the application config base 'narvo'" unless there is exactly one,
    // "bad application name: " + appName for a name that is empty, "." or
    // "..", holds "/", "\" or NUL, or cannot be an element name, and "path
    // nests too deep: " + appName (logged at level 0) when the new element
    // would nest deeper than a file is read back with (see
    // SetElementAttribute); nothing changes then.
    virtual void SelectApplication(std::string const& appName);
    // Replaces the list by the names of the project entries, in file order.
    // Throws TQException "no application selected".
    virtual void GetProjectNameList(std::list<std::string>& names, TQUserCredentials& credentials);
    // Checks a listed project: its directory (created with create, and the
    // entry's "projectpath" set to the name when it has none) and its file
    // (handed to callback when missing), and records the file's path. False
    // for a bad or unlisted name, no path without create, a path with a ".."
    // component, or a directory that cannot be used. Throws TQException "no
    // application selected", and what DBReadFromDisk throws for the project
    // file ("no config was found - " + path among them).
    virtual bool CheckProject(std::string const& name, bool create,
                              TQMissingFileCallback const& callback,
                              TQUserCredentials& credentials);
    // Opens (create: makes) every directory of path below the projects
    // directory (an absolute path stays as it is) and sets fullPath; false,
    // fullPath unchanged, when one cannot be opened or a component is "..".
    virtual bool CheckStorageDirectory(std::string const& path, std::string& fullPath, bool create);
    // Prints the projects directory on standard output; nothing else.
    virtual void SelectProjectDir(std::string const& dir);
    // "./" + application name + "_projects".
    virtual std::string GetProjectDir();
    // The open project's database, opened now when needed; the referrer is
    // added to its holders. Throws TQException "project " + name + "not found"
    // for a project CheckProject has not recorded, and what DBReadFromDisk
    // throws for the project file ("no config was found - " + path among
    // them); the file is then left as it is.
    virtual TQXMLDatabase* OpenProject(std::string const& name, std::string const& referrer);
    // Reads the project file again into a new database that the referrer
    // holds. The database it replaces stays with its other holders and is
    // written when the last of them closes it. Failures as OpenProject.
    virtual TQXMLDatabase* RefreshProject(std::string const& name, std::string const& referrer);
    // Drops the referrer from the project's holders; the last one's close
    // writes the project file and only then closes the database. Throws as
    // DBWriteOnDisk when the file cannot be written; the project then stays
    // open and the referrer keeps holding it.
    virtual void CloseProject(std::string const& name, std::string const& referrer);
    // Replaces the stored pages by a copy of pages.
    virtual void SetStoredPages(StoredPages const& pages);
    virtual StoredPages& GetStoredPages();
    // The page's type; TQ_MIME_TYPE_NONE when there is none.
    virtual TQMIMEtype PageStored(std::string const& name);
    // Replaces each "[[name]]" by the open project's string variable, else the
    // global one, else "", and each "[[!command]]" by its CSS. Inserted text
    // is searched again; a variable met again inside its own expansion gives
    // "". Never throws but for lack of memory.
    virtual void ReplaceStringVariables(std::string& text, std::string const& project);
    virtual void SetStringVariable(std::string const& name, std::string const& value);
    virtual void RemoveStringVariable(std::string const& name);

    // The CSS of a template command (TQCommandCompiler::CSSCommand).
    std::string _commandinterpreter(std::string const& command);

    // Credentials for callers that have none.
    static TQUserCredentials nullcred;

private:
    // The document's one "narvo" element, given the application's element
    // below it when its subtree has none. Throws TQException "could not read
    // the application config base 'narvo'" unless there is exactly one, and
    // "path nests too deep: " + appName when the new element would nest
    // deeper than a file is read back with; the document is unchanged then.
    static TQXMLComplexElement* ApplicationBase(TQXMLComplexElement& document,
                                                std::string const& appName);
    // Makes base, the result of ApplicationBase, the base element and the
    // application the selected one; the caller holds the mutex.
    void Select(TQXMLComplexElement* base, std::string const& appName);
    void RequireApplication();
    std::string LookUp(std::string const& name, TQXMLDatabase* project);
    // Drops the referrer from db; writes and deletes it when none is left.
    // False when db does not hold the referrer.
    bool Release(std::unique_ptr<TQXMLDatabase>& db, std::string const& name,
                 std::string const& referrer, bool force);

    std::string appName_;
    bool selected_ = false;
    std::map<std::string, std::string> projectPaths_;
    std::map<std::string, std::unique_ptr<TQXMLDatabase>> openProjects_;
    StoredPages storedPages_;
    std::map<std::string, std::string> stringVariables_;
    // Databases a refresh replaced while others still held them.
    std::multimap<std::string, std::unique_ptr<TQXMLDatabase>> replacedProjects_;
};
