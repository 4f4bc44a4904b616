#include "storage/app_storage.h"

#include "base/exception.h"
#include "base/files.h"
#include "base/log_line.h"
#include "base/string_maps.h"
#include "model/xml_nodes.h"
#include "storage/command_compiler.h"
#include "storage/storage_io.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <vector>

using pexo_detail::AttributeValue;

TQUserCredentials TQPersistentAppStorage::nullcred;

namespace {

constexpr auto npos = std::string::npos;

// A name that becomes one component of a file path: it may not leave its
// directory nor name the directory itself.
bool IsFileName(std::string const& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == npos;
}

// The configuration's base element, of which a read takes exactly one.
char const kConfigBase[] = "narvo";

} // namespace

TQPersistentAppStorage::TQPersistentAppStorage() : TQXMLDatabase(kConfigBase) {
    soleElementName_ = kConfigBase;
}

TQPersistentAppStorage::TQPersistentAppStorage(std::string const& appName) : TQXMLDatabase("") {
    soleElementName_ = kConfigBase;
    ReadFromDisk(appName);
}

TQPersistentAppStorage::~TQPersistentAppStorage() = default;

// ---- configuration ----------------------------------------------------------------

void TQPersistentAppStorage::ReadFromDisk(std::string const& appName) {
    if (!pexo_detail::IsStorableName(appName))
        throw TQException("bad application name: " + appName, __LINE__, "src");
    std::string const path = "./" + appName + ".xml";
    std::unique_ptr<TQXML_Document2> fresh = ReadDocument(path, NoCallback());
    // Prepared before anything is replaced: a refused file leaves the
    // configuration in memory as it was, so a later WriteOnDisk never puts a
    // broken one in its place.
    TQXMLComplexElement* base = ApplicationBase(*fresh, appName);
    std::lock_guard<std::mutex> lock(mutex_);
    AdoptNL(std::move(fresh), path);
    Select(base, appName);
}

void TQPersistentAppStorage::WriteOnDisk(std::string const& name) {
    std::string const file = name.empty() ? appName_ : name;
    // The rule ReadFromDisk applies: a file written under a name it refuses
    // could never be read back by that name.
    if (!pexo_detail::IsStorableName(file))
        throw TQException("bad configuration name: " + file, __LINE__, "src");
    DBWriteOnDisk("./" + file + ".xml");
}

TQXMLComplexElement* TQPersistentAppStorage::ApplicationBase(TQXMLComplexElement& document,
                                                             std::string const& appName) {
    ElementList bases;
    document.FindObjects(kConfigBase, bases, -1);
    if (bases.size() != 1)
        throw TQException("could not read the application config base 'narvo'", __LINE__, "src");
    TQXMLComplexElement* base = bases.front();
    ElementList own;
    if (base->FindObjects(appName, own, -1).empty()) {
        // The rule paths follow: what a read took must be written back in a
        // form the next read takes too.
        pexo_detail::RequireReadableNesting(pexo_detail::NestingLevel(*base) + 1, appName);
        pexo_detail::AppendElement(*base, appName);
    }
    return base;
}

void TQPersistentAppStorage::SelectApplication(std::string const& appName) {
    // The name becomes an element: a name the file cannot carry would make
    // the next read fail and the configuration unreadable.
    if (!pexo_detail::IsStorableName(appName))
        throw TQException("bad application name: " + appName, __LINE__, "src");
    std::lock_guard<std::mutex> lock(mutex_);
    Select(ApplicationBase(*document_, appName), appName);
}

void TQPersistentAppStorage::Select(TQXMLComplexElement* base, std::string const& appName) {
    baseElement_ = base;
    appName_ = appName;
    selected_ = true;
}

void TQPersistentAppStorage::RequireApplication() {
    if (!selected_)
        throw TQException("no application selected", __LINE__, "src");
}

void TQPersistentAppStorage::GetProjectNameList(std::list<std::string>& names,
                                                TQUserCredentials& /*credentials*/) {
    RequireApplication();
    names.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    ElementList entries;
    ElementsNL(appName_ + ".projects.project", entries);
    for (TQXMLComplexElement* entry : entries) {
        std::string name = AttributeValue(*entry, "name", std::string());
        if (!name.empty())
            names.push_back(std::move(name));
    }
}

// ---- projects ---------------------------------------------------------------------

std::string TQPersistentAppStorage::GetProjectDir() {
    return "./" + appName_ + "_projects";
}

void TQPersistentAppStorage::SelectProjectDir(std::string const& /*dir*/) {
    std::cout << GetProjectDir() << std::endl;
}

bool TQPersistentAppStorage::CheckStorageDirectory(std::string const& path, std::string& fullPath,
                                                   bool create) {
    std::cout << "checking.... " << path << std::endl;
    std::string const prefix = GetProjectDir() + "/";
    std::string full = path;
    if (path.empty() || (path[0] != '/' && path.compare(0, prefix.size(), prefix) != 0))
        full = prefix + path;
    std::cout << "csd: " << full << std::endl;

    TQStringMap1 pieces(full, "/");
    for (std::string const& piece : pieces.GetTheStrings()) {
        if (piece == ".." || piece.find('\0') != npos) {
            TQLogLine(TQ_LOG_FAILURE, "a project directory may not leave its place: " + full);
            return false;
        }
    }
    std::string walk;
    unsigned int first = 0;
    if (pieces.size() > 0 && pieces[0].empty()) {
        if (pieces.size() < 2)
            return false;
        walk = "/";
        first = 1;
    }
    for (unsigned int i = first; i < pieces.size(); ++i) {
        walk += pieces[i];
        if (!TryOpenDirectory(walk, create))
            return false;
        walk += "/";
    }
    fullPath = full;
    return true;
}

bool TQPersistentAppStorage::CheckProject(std::string const& name, bool create,
                                          TQMissingFileCallback const& callback,
                                          TQUserCredentials& credentials) {
    if (name.empty())
        return false;
    if (!IsFileName(name)) {
        TQLogLine(TQ_LOG_FAILURE, "bad project name: " + name);
        return false;
    }
    std::list<std::string> names;
    GetProjectNameList(names, credentials);
    if (std::find(names.begin(), names.end(), name) == names.end())
        return false;

    // The entries' paths are taken under the lock; directories and files are
    // checked without it.
    std::vector<std::string> paths;
    bool complete = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ElementList entries;
        ElementsNL(appName_ + ".projects.project", entries);
        for (TQXMLComplexElement* entry : entries) {
            if (AttributeValue(*entry, "name", std::string()) != name)
                continue;
            std::string path = AttributeValue(*entry, "projectpath", std::string());
            if (path.empty()) {
                if (!create) {
                    complete = false;
                    break;
                }
                pexo_detail::SetAttributeValue(*entry, "projectpath", name);
                path = name;
            }
            paths.push_back(path);
        }
    }
    for (std::string const& path : paths) {
        std::string full;
        if (!CheckStorageDirectory(path, full, create))
            return false;
        std::string const file = full + "/" + name + ".xml";
        TQXMLDatabase probe("narvo");
        probe.DBReadFromDisk(file, callback);
        projectPaths_[name] = file;
    }
    return complete;
}

TQXMLDatabase* TQPersistentAppStorage::OpenProject(std::string const& name,
                                                   std::string const& referrer) {
    auto path = projectPaths_.find(name);
    if (path == projectPaths_.end())
        throw TQException("project " + name + "not found", __LINE__, "src");
    auto open = openProjects_.find(name);
    if (open != openProjects_.end()) {
        open->second->Referrer().insert(referrer);
        return open->second.get();
    }
    auto db = std::make_unique<TQXMLDatabase>("");
    db->DBReadFromDisk(path->second, NoCallback());
    db->Referrer().insert(referrer);
    TQXMLDatabase* result = db.get();
    openProjects_.emplace(name, std::move(db));
    return result;
}

TQXMLDatabase* TQPersistentAppStorage::RefreshProject(std::string const& name,
                                                      std::string const& referrer) {
    auto path = projectPaths_.find(name);
    if (path == projectPaths_.end())
        throw TQException("project " + name + "not found", __LINE__, "src");
    auto db = std::make_unique<TQXMLDatabase>("");
    db->DBReadFromDisk(path->second, NoCallback());
    db->Referrer().insert(referrer);
    TQXMLDatabase* result = db.get();

    std::unique_ptr<TQXMLDatabase>& slot = openProjects_[name];
    if (slot) {
        // The referrer moves to the new database. Whoever else held the old
        // one keeps it, and its edits are written when the last of them
        // closes it; held by nobody else, it goes now.
        slot->Referrer().erase(referrer);
        if (!slot->Referrer().empty())
            replacedProjects_.emplace(name, std::move(slot));
    }
    slot = std::move(db);
    return result;
}

bool TQPersistentAppStorage::Release(std::unique_ptr<TQXMLDatabase>& db, std::string const& name,
                                     std::string const& referrer, bool force) {
    std::set<std::string>& holders = db->Referrer();
    bool const held = holders.erase(referrer) != 0;
    if (!held && !force)
        return false;
    if (!holders.empty())
        return true;
    try {
        db->DBWriteOnDisk(projectPaths_[name]);
    } catch (...) {
        // Still open: the referrer holds it as before and may close again.
        if (held)
            holders.insert(referrer);
        throw;
    }
    db.reset();
    return true;
}

void TQPersistentAppStorage::CloseProject(std::string const& name, std::string const& referrer) {
    struct Closing {
        std::string const& name;
        ~Closing() { std::cout << "closing " << name << std::endl; }
    } closing{name};

    auto open = openProjects_.find(name);
    auto replaced = replacedProjects_.equal_range(name);
    for (auto it = replaced.first; it != replaced.second; ++it) {
        // A holder of a database a refresh replaced closes that one.
        if (it->second->Referrer().count(referrer) != 0) {
            Release(it->second, name, referrer, false);
            if (!it->second)
                replacedProjects_.erase(it);
            return;
        }
    }
    if (open == openProjects_.end())
        return;
    Release(open->second, name, referrer, true);
    if (!open->second)
        openProjects_.erase(open);
}

// ---- stored pages and variables ---------------------------------------------------

void TQPersistentAppStorage::SetStoredPages(StoredPages const& pages) {
    storedPages_ = pages;
}

TQPersistentAppStorage::StoredPages& TQPersistentAppStorage::GetStoredPages() {
    return storedPages_;
}

TQMIMEtype TQPersistentAppStorage::PageStored(std::string const& name) {
    auto page = storedPages_.find(name);
    return page == storedPages_.end() ? TQ_MIME_TYPE_NONE : page->second.MIMEType();
}

void TQPersistentAppStorage::SetStringVariable(std::string const& name, std::string const& value) {
    stringVariables_[name] = value;
}

void TQPersistentAppStorage::RemoveStringVariable(std::string const& name) {
    stringVariables_.erase(name);
}

std::string TQPersistentAppStorage::_commandinterpreter(std::string const& command) {
    return TQCommandCompiler().CSSCommand(command);
}

// ---- placeholders -----------------------------------------------------------------

namespace {

// Bounds on one substitution: cyclic values are cut, but values that double
// at each level (a = [[b]][[b]], b = [[c]][[c]], ...) would still grow
// without end.
constexpr std::size_t kMaxReplacements = 100000;
constexpr std::size_t kMaxInserted = std::size_t(16) << 20;

// The text still to be searched is kept reversed, so that taking text from
// its front and putting a replacement in front are both appends at the back.
class ReversedRest {
public:
    explicit ReversedRest(std::string const& text, std::size_t from)
        : text_(text.rbegin(), text.rend() - static_cast<std::ptrdiff_t>(from)) {}

    std::size_t size() const { return text_.size(); }
    // The offset from the front of the first pair "cc" at or after from.
    std::size_t FindPair(char c, std::size_t from) const {
        std::size_t const n = text_.size();
        for (std::size_t k = from; k + 1 < n; ++k)
            if (text_[n - 1 - k] == c && text_[n - 2 - k] == c)
                return k;
        return npos;
    }
    // The n characters after the first skip, in reading order.
    std::string Front(std::size_t skip, std::size_t n) const {
        auto end = text_.rbegin() + static_cast<std::ptrdiff_t>(skip);
        return std::string(end, end + static_cast<std::ptrdiff_t>(n));
    }
    void DropFront(std::size_t n) { text_.resize(text_.size() - n); }
    void PutFront(std::string const& text) { text_.append(text.rbegin(), text.rend()); }
    void MoveFrontTo(std::string& out, std::size_t n) {
        out += Front(0, n);
        DropFront(n);
    }

private:
    std::string text_;
};

} // namespace

std::string TQPersistentAppStorage::LookUp(std::string const& name, TQXMLDatabase* project) {
    if (project != nullptr) {
        try {
            if (project->IsStringVariable(name))
                return project->GetStringVariable(name, std::string());
        } catch (TQException const&) {
            // A project file without any element holds no variables; the
            // substitution must not fail the page for it.
        }
    }
    auto global = stringVariables_.find(name);
    return global == stringVariables_.end() ? std::string() : global->second;
}

void TQPersistentAppStorage::ReplaceStringVariables(std::string& text, std::string const& project) {
    std::size_t const first = text.find("[[");
    if (first == npos)
        return;
    auto open = openProjects_.find(project);
    TQXMLDatabase* projectDb = open == openProjects_.end() ? nullptr : open->second.get();

    // Inserted text is searched again, so a value may hold placeholders. Each
    // variable's expansion is remembered with where it ends (the size the
    // rest has there); a variable met again before its own expansion ends is
    // a cycle and gives "".
    struct Expansion {
        std::string name;
        std::size_t endsAt;
    };
    std::vector<Expansion> expanding;
    std::string out = text.substr(0, first);
    ReversedRest rest(text, first);
    std::size_t replacements = 0;
    std::size_t inserted = 0;
    bool cycle = false;
    for (;;) {
        // Here the rest begins with "[[".
        while (!expanding.empty() && expanding.back().endsAt >= rest.size())
            expanding.pop_back();
        std::size_t const close = rest.FindPair(']', 2);
        if (close == npos)
            break;
        std::string const content = rest.Front(2, close - 2);
        std::string value;
        bool const command = !content.empty() && content[0] == '!';
        if (command) {
            value = _commandinterpreter(content);
        } else if (std::any_of(expanding.begin(), expanding.end(),
                               [&](Expansion const& e) { return e.name == content; })) {
            cycle = true;
        } else {
            value = LookUp(content, projectDb);
        }
        if (++replacements > kMaxReplacements || value.size() > kMaxInserted - inserted) {
            TQLogLine(TQ_LOG_FAILURE,
                      "string variables: substitution stopped at its limit, the rest of the "
                      "text stays as it is");
            break;
        }
        inserted += value.size();
        rest.DropFront(close + 2);
        // An expansion that ended inside the placeholder now ends behind
        // what replaces it.
        for (Expansion& e : expanding)
            e.endsAt = std::min(e.endsAt, rest.size());
        rest.PutFront(value);
        if (!command && !value.empty())
            expanding.push_back({content, rest.size() - value.size()});
        std::size_t const next = rest.FindPair('[', 0);
        if (next == npos)
            break;
        rest.MoveFrontTo(out, next);
    }
    if (cycle)
        TQLogLine(TQ_LOG_FAILURE,
                  "string variables: a value leads back to its own placeholder; cut there");
    out += rest.Front(0, rest.size());
    text = std::move(out);
}
