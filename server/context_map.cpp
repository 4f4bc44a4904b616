// The application's map of request contexts as the server's jobs use it:
// creating the default context, routing a request to its context, filing
// the contexts an answer opened, and removing those it closed or that nobody
// used for their time-out. A removed context is first taken out of the map
// (every entry that files it), then retired (its request jobs leave it, its
// queued requests are answered, the holders of a use and the running request
// job are waited for), unlinked from its relatives (a parent not yet told of
// its closing is told then) and only then deleted. "einzig" is neither
// replaced nor removed while the application lives.
#include "server/application.h"

#include "base/log_line.h"
#include "base/text_bytes.h"
#include "contexts/start_context_n.h"
#include "server/worker_base.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>

namespace {

constexpr char kDefault[] = "einzig";

TQHTMLStartKontextN* Second(TQHTMLStartKontext* context) {
    return dynamic_cast<TQHTMLStartKontextN*>(context);
}

} // namespace

void TQNarvoApplication::CreateDefaultContext() {
    std::lock_guard<std::mutex> lock(contextMutex);
    if (contexts.count(kDefault) != 0)
        return;
    std::unique_ptr<TQHTMLStartKontextN> context(
        new TQHTMLStartKontextN(this, 0, "", extendedParams, nullptr, "", contextFactory));
    parents_[context.get()] = nullptr;
    contexts[kDefault] = context.release();
}

TQHTMLStartKontext* TQNarvoApplication::UseContext(std::string const& id) {
    bool unknown = false;
    TQHTMLStartKontext* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        if (!id.empty()) {
            auto const entry = contexts.find(id);
            if (entry != contexts.end() && entry->second)
                found = entry->second;
            else
                unknown = true;
        }
        if (!found) {
            auto const entry = contexts.find(kDefault);
            if (entry != contexts.end())
                found = entry->second;
        }
        // Filed contexts are open: they are taken out of the map before
        // they are retired.
        if (found && !found->Use())
            found = nullptr;
    }
    // The identifier is the peer's text: escaped, it can neither forge a
    // line nor drive the terminal.
    if (unknown)
        std::cout << "incoming: " + TQEscapeControls(id) + " not known.\n" << std::flush;
    else if (!id.empty() && !__logger.Discards(TQ_LOG_REQUEST))
        TQLogLine(TQ_LOG_REQUEST, "using known HTML-context: " + TQEscapeControls(id));
    return found;
}

bool TQNarvoApplication::FiledParent(TQHTMLStartKontext* parent, std::uint64_t serial) {
    // The parent may have been retired before its child was filed, and
    // another context made at its address since: the address finds a filed
    // context, the serial (never given twice) tells whether it is the one.
    // The pointer read is the filed one, never the child's.
    auto const filed = parents_.find(parent);
    if (filed == parents_.end())
        return false;
    TQHTMLStartKontextN const* second = Second(filed->first);
    return second && second->Serial() == serial;
}

void TQNarvoApplication::EraseEntries(TQHTMLStartKontext* context) {
    for (auto entry = contexts.begin(); entry != contexts.end();) {
        if (entry->second == context)
            entry = contexts.erase(entry);
        else
            ++entry;
    }
}

std::vector<TQHTMLStartKontext*> TQNarvoApplication::FileContexts(TQContextNote& note) {
    std::vector<TQHTMLStartKontext*> gone;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        TQHTMLStartKontext* fresh = note.newContext;
        if (!note.declareIds.empty() && fresh) {
            std::string known;
            for (auto const& declared : note.declareIds)
                if (declared.first != kDefault && contexts.count(declared.first) != 0) {
                    known = declared.first;
                    break;
                }
            bool filed = false;
            if (!known.empty()) {
                TQHTMLStartKontext* old = contexts[known];
                if (old && old != fresh) {
                    EraseEntries(old);
                    gone.push_back(old);
                }
                contexts[known] = fresh;
                filed = true;
                lines.push_back("using known HTML-context: " + known);
            } else {
                for (auto const& declared : note.declareIds) {
                    if (declared.first == kDefault)
                        continue;
                    contexts[declared.first] = fresh;
                    filed = true;
                    lines.push_back("declaring and using HTML-context: " + declared.first);
                }
            }
            if (filed) {
                note.newContext = nullptr;
                // Its parent must be a living context, or none.
                TQHTMLStartKontextN* second = Second(fresh);
                TQHTMLStartKontextN* parent = second ? second->Parent() : nullptr;
                if (parent && !FiledParent(parent, second->ParentSerial())) {
                    second->ForgetRelative(parent);
                    parent = nullptr;
                }
                parents_[fresh] = parent;
            }
        }
        std::set<TQHTMLStartKontext*> removed;
        for (std::string const& id : note.removeIds) {
            if (id == kDefault)
                continue;
            auto const entry = contexts.find(id);
            if (entry == contexts.end())
                continue;
            TQHTMLStartKontext* context = entry->second;
            contexts.erase(entry);
            if (context && removed.insert(context).second) {
                EraseEntries(context);
                gone.push_back(context);
            }
        }
        if (fresh && !note.newContext)
            BoundContexts(fresh, gone);
    }
    for (std::string const& line : lines)
        TQLogLine(TQ_LOG_REQUEST, line);
    return gone;
}

void TQNarvoApplication::BoundContexts(TQHTMLStartKontext* fresh,
                                       std::vector<TQHTMLStartKontext*>& gone) {
    unsigned int const limit = contextLimit_;
    if (limit == 0 || contexts.size() <= limit + 1u)
        return;
    auto const keep = contexts.find(kDefault);
    TQHTMLStartKontext* const einzig = keep == contexts.end() ? nullptr : keep->second;
    // Runs for every new context once the bound is reached, under the map's
    // mutex that every request's routing takes: the scratch lists keep their
    // room, and only the oldest candidates are asked whether they may go.
    std::vector<TQHTMLStartKontext*>& living = boundLiving_;
    living.clear();
    for (auto const& entry : contexts)
        if (entry.second && entry.second != einzig)
            living.push_back(entry.second);
    std::sort(living.begin(), living.end());
    living.erase(std::unique(living.begin(), living.end()), living.end());
    if (living.size() <= limit)
        return;
    auto& byAge = boundByAge_;
    byAge.clear();
    for (TQHTMLStartKontext* context : living)
        if (context != fresh)
            if (TQHTMLStartKontextN* second = Second(context))
                byAge.emplace_back(second->LastRequest(), second);
    std::sort(byAge.begin(), byAge.end(),
              [](auto const& a, auto const& b) { return a.first < b.first; });
    // The new context is the one its browser is about to load; a context in
    // use or with an open child is still shown somewhere.
    std::size_t excess = living.size() - limit;
    for (auto const& candidate : byAge) {
        if (excess == 0)
            break;
        if (!candidate.second->Retirable())
            continue;
        EraseEntries(candidate.second);
        gone.push_back(candidate.second);
        --excess;
    }
}

void TQNarvoApplication::SweepContexts() {
    std::vector<TQHTMLStartKontext*> gone;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        auto const keep = contexts.find(kDefault);
        TQHTMLStartKontext* const einzig = keep == contexts.end() ? nullptr : keep->second;
        // A parent goes only after its children: they still point at it.
        std::set<TQHTMLStartKontext*> parents;
        for (auto const& link : parents_)
            if (link.second)
                parents.insert(link.second);
        std::set<TQHTMLStartKontext*> unused;
        for (auto const& entry : contexts) {
            TQHTMLStartKontext* context = entry.second;
            if (context && context != einzig && parents.count(context) == 0 &&
                unused.count(context) == 0 && context->TimedOut())
                unused.insert(context);
        }
        for (TQHTMLStartKontext* context : unused) {
            EraseEntries(context);
            gone.push_back(context);
        }
    }
    RetireContexts(gone);
}

void TQNarvoApplication::RetireContexts(std::vector<TQHTMLStartKontext*> const& gone) {
    if (gone.empty())
        return;
    std::lock_guard<std::mutex> retiring(retireMutex_);
    for (TQHTMLStartKontext* context : gone) {
        TQHTMLStartKontextN* second = Second(context);
        TQHTMLStartKontextN* opener = nullptr;
        std::vector<TQHTMLStartKontextN*> relatives;
        {
            std::lock_guard<std::mutex> lock(contextMutex);
            auto const own = parents_.find(context);
            if (own != parents_.end()) {
                opener = Second(own->second);
                parents_.erase(own);
            }
            for (auto& link : parents_)
                if (link.second == context) {
                    relatives.push_back(Second(link.first));
                    link.second = nullptr;
                }
        }
        // Retired first, so that a parent told of its closing child here
        // (ChildRemoved) finds the child no longer handling requests.
        // Relatives are filed contexts; only a retirement deletes one, and
        // retirements run one at a time.
        context->Retire();
        if (opener && second)
            opener->ChildRemoved(second);
        for (TQHTMLStartKontextN* relative : relatives)
            if (relative && second)
                relative->ForgetRelative(second);
        TQLogLine(TQ_LOG_REQUEST, "removing HTML-context: " + context->GetMainContextID());
        delete context;
    }
}
