// The second-generation context: construction, identifiers, commands, the
// inactivity timer and the forwarding to a new context.
#include "contexts/start_context_n.h"

#include "base/exception.h"
#include "base/log_line.h"
#include "base/logger.h"
#include "base/random_bytes.h"
#include "base/text_bytes.h"
#include "contexts/context_host.h"
#include "contexts/widgets/form_widgets.h"
#include "model/html/element_family.h"

#include <csignal>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

TQVizuveScheduler2& SchedulerOf(TQContextHost* host) {
    if (!host)
        throw TQException("a context needs its application", __LINE__, "src");
    return host->JobScheduler();
}

// write(2) is all a signal handler may use.
void WriteError(char const* text, std::size_t length) {
    while (length > 0) {
        ssize_t const written = ::write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// "narvoid0x", 32 lower-case hexadecimal digits and "kjyde". The digits are
// 128 bits from the system's random source, not the context's address: a
// freed context's identifier must never reach the context that takes its
// place, nor may a peer work out one identifier from another. At 128 bits a
// value comes twice in a process's life with a chance far below that of a
// hardware fault; among living contexts the check below makes sure of it.
std::string DrawIdentifier() {
    unsigned char bits[16];
    pexo_detail::FillRandom(bits, sizeof bits);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id = "narvoid0x";
    for (unsigned char const byte : bits) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 15];
    }
    return id + "kjyde";
}

// The identifiers of the process's living contexts (of every application),
// so that a new one is never one of them; only living ones are kept.
class LivingIdentifiers {
public:
    // 1, 2, 3, ...: 64 bits never run out in a process's life.
    std::uint64_t NextSerial() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ++serial_;
    }
    std::string Reserve() {
        for (;;) {
            std::string id = DrawIdentifier();
            std::lock_guard<std::mutex> lock(mutex_);
            if (ids_.insert(id).second)
                return id;
        }
    }
    bool Known(std::string const& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_.count(id) != 0;
    }
    void Release(std::string const& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        ids_.erase(id);
    }

private:
    std::mutex mutex_;
    std::set<std::string> ids_;
    std::uint64_t serial_ = 0;
};

// Never destroyed: a context may be deleted while the program ends.
LivingIdentifiers& Living() {
    static auto* living = new LivingIdentifiers;
    return *living;
}

} // namespace

TQHTMLStartKontextN::Identity::Identity()
    : text(Living().Reserve()), serial(Living().NextSerial()) {}

TQHTMLStartKontextN::Identity::~Identity() {
    Living().Release(text);
}

TQHTML_CommandFormN1::TQHTML_CommandFormN1() : TQHTML_BaseElement2("form", false) {}

TQHTML_CommandFormN1::~TQHTML_CommandFormN1() = default;

TQHTMLStartKontextN::TQHTMLStartKontextN(TQContextHost* host, unsigned int contextNumber,
                                         std::string entry,
                                         std::map<std::string, std::string>& parameters,
                                         TQHTMLStartKontextN* parentContext, std::string title,
                                         TQContextFactory factory)
    : TQHTMLStartKontext(SchedulerOf(host), contextNumber), application(host->Application()),
      parent(parentContext), contextFactory(std::move(factory)),
      inactivityTimer(static_cast<long>(timeoutSeconds) * 1000000L), entryPoint(std::move(entry)),
      forwardTitle(std::move(title)), extendedParams(parameters), host_(host),
      parentSerial_(parentContext ? parentContext->Serial() : 0),
      lastRequest_(std::chrono::steady_clock::now()) {
    ids[identity_.text] = 0;
    SetStartpath(_GetExtendedParam("startpath", "nix"));
    SetCGIBinpath(_GetExtendedParam("cgibinpath", ""));
    if (extendedParams.count("no_standard_handler") == 0) {
        commands["/index.html"] = TQMemberCommand(&TQHTMLStartKontextN::CommandIndex);
        commands["/"] = TQMemberCommand(&TQHTMLStartKontextN::CommandIndex);
        commands["narvoreloadcommand"] = TQMemberCommand(&TQHTMLStartKontextN::CommandIndex);
        commands["narvowidgethandler"] =
            TQMemberCommand(&TQHTMLStartKontextN::CommandNarvoWidgetHandler_intern);
    }
    std::signal(SIGPIPE, &TQHTMLStartKontextN::SignalHandler);
}

TQHTMLStartKontextN::~TQHTMLStartKontextN() {
    // The library deletes contexts on its own (closing, the inactivity sweep,
    // the bound on living contexts), while the application's widgets may
    // live on: they must not reach this context or its page afterwards.
    DetachWidgets();
    _popStack();
    delete document;
}

std::string TQHTMLStartKontextN::_newContextID(TQHTMLStartKontextN*) {
    for (;;) {
        std::string id = DrawIdentifier();
        if (!Living().Known(id))
            return id;
    }
}

void TQHTMLStartKontextN::SignalHandler(int signal) {
    if (signal == SIGPIPE) {
        constexpr char kText[] = "a SIGPIPE happend...\n";
        WriteError(kText, sizeof kText - 1);
    } else {
        constexpr char kText[] = "a signal without request... strange\n";
        WriteError(kText, sizeof kText - 1);
    }
}

std::string TQHTMLStartKontextN::_GetExtendedParam(std::string key, std::string fallback) {
    auto const found = extendedParams.find(key);
    return found == extendedParams.end() ? fallback : found->second;
}

void TQHTMLStartKontextN::RemoveHandler(std::string name) {
    commands.erase(name);
}

bool TQHTMLStartKontextN::TimedOut() {
    std::lock_guard<std::mutex> lock(timerMutex);
    if (timeoutSeconds <= 0)
        return false;
    return std::chrono::steady_clock::now() - lastRequest_ >= std::chrono::seconds(timeoutSeconds);
}

void TQHTMLStartKontextN::SetTimeout(int seconds) {
    std::lock_guard<std::mutex> lock(timerMutex);
    timeoutSeconds = seconds < 0 ? 0 : seconds;
}

void TQHTMLStartKontextN::RestartTimer() {
    std::lock_guard<std::mutex> lock(timerMutex);
    lastRequest_ = std::chrono::steady_clock::now();
    // The wall-clock timer, kept for applications that read it; its span is
    // a long of microseconds, which a 32-bit long holds up to about 35 min.
    long long const span = static_cast<long long>(timeoutSeconds) * 1000000LL;
    inactivityTimer.Restart(span > 2147483647LL ? 2147483647L : static_cast<long>(span));
}

TQHTML_Document2* TQHTMLStartKontextN::GetTheDocument() {
    if (!document)
        throw TQException("no HTML document defined", __LINE__, "src");
    return document;
}

std::string TQHTMLStartKontextN::GetBuffer() {
    if (!idScriptInserted || idScriptRefresh) {
        idScriptRefresh = false;
        _set_id_script();
        idScriptInserted = true;
    }
    return document ? document->GetBuffer() : std::string();
}

void TQHTMLStartKontextN::SetSize(int newWidth, int newHeight) {
    if (newWidth >= 0)
        width = newWidth;
    if (newHeight >= 0)
        height = newHeight;
}

TQHTMLStartKontextN* TQHTMLStartKontextN::_pushStack(TQHTMLStartKontextN* child) {
    _popStack();
    std::lock_guard<std::mutex> links(linkMutex_);
    openChild = child;
    return child;
}

void TQHTMLStartKontextN::_popStack() {
    std::lock_guard<std::mutex> links(linkMutex_);
    openChild = nullptr;
}

std::string TQHTMLStartKontextN::_ApplicationEntryPoint() {
    return "index.html";
}

void TQHTMLStartKontextN::CommandNarvoWidgetHandler(std::map<TQWidgetN*, std::string>&) {}

void TQHTMLStartKontextN::ConnectWidget(TQWidgetN* widget) {
    std::lock_guard<std::mutex> lock(TQWidgetN::Links());
    FileWidget(widget);
}

void TQHTMLStartKontextN::DisconnectWidget(TQWidgetN* widget) {
    std::lock_guard<std::mutex> lock(TQWidgetN::Links());
    UnfileWidget(widget);
}

void TQHTMLStartKontextN::FileWidget(TQWidgetN* widget) {
    if (!widget)
        return;
    widgets_.insert(widget);
    if (!widget->name.empty())
        connectedWidgets[widget->name] = widget;
}

void TQHTMLStartKontextN::UnfileWidget(TQWidgetN* widget) {
    if (!widget)
        return;
    widgets_.erase(widget);
    auto const entry = connectedWidgets.find(widget->name);
    if (entry != connectedWidgets.end() && entry->second == widget)
        connectedWidgets.erase(entry);
}

void TQHTMLStartKontextN::DetachWidgets() {
    // The retiring thread holds no mutex of this context: a widget may be
    // moving to another context, or being destroyed, at the same time.
    std::lock_guard<std::mutex> lock(TQWidgetN::Links());
    for (auto const& entry : connectedWidgets)
        widgets_.insert(entry.second);
    for (TQWidgetN* widget : widgets_)
        if (widget && widget->context == this)
            widget->context = nullptr;
    widgets_.clear();
    connectedWidgets.clear();
}

TQWidgetN* TQHTMLStartKontextN::ConnectedWidget(std::string const& name) {
    std::lock_guard<std::mutex> lock(TQWidgetN::Links());
    auto const widget = connectedWidgets.find(name);
    return widget == connectedWidgets.end() ? nullptr : widget->second;
}

void TQHTMLStartKontextN::CommandNarvoWidgetHandler_intern(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                           std::string) {
    std::string fields;
    for (auto const& field : in.form)
        fields += TQEscapeControls(field.first) + " = " + TQEscapeControls(field.second) + "\n";
    std::cout << fields << std::flush;
    std::string id;
    if (!in.GetFormString("narvoid", id) || ids.count(id) == 0) {
        // The page that sent it belongs to a context that is gone: this is
        // the default context, whose page is nobody's.
        AnswerStart(out);
        return;
    }
    std::string name;
    if (in.GetFormString("narvowidget", name)) {
        // Looked up under the links' lock, handed on without it: the
        // application's handler may connect widgets itself.
        if (TQWidgetN* widget = ConnectedWidget(name)) {
            std::string option;
            in.GetFormString("narvooption", option);
            std::map<TQWidgetN*, std::string> events{{widget, option}};
            CommandNarvoWidgetHandler(events);
        }
    }
    if (document)
        out.SetHTMLResponse200(GetBuffer());
}

void TQHTMLStartKontextN::CommandIndex(TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
    AnswerStart(out);
}

void TQHTMLStartKontextN::AnswerStart(TQHTMLoutHeader& out) {
    // Without a factory there is nothing to open: the page itself answers.
    TQHTMLStartKontextN* created = contextFactory ? contextFactory(this, application) : nullptr;
    if (!created) {
        if (document)
            out.SetHTMLResponse200(GetBuffer());
        else // the request entry answers an empty page: say why where failures go
            TQLogLine(TQ_LOG_FAILURE, "no page to answer: the context factory made no context, "
                                      "and this context has no page");
        return;
    }
    entryPoint = created->entryPoint;
    // The forwarding page names the new context: kept as this context's
    // page, it would be answered to the next browser that lands here.
    ForwardToChild(created, created->entryPoint, out, false);
}

bool TQHTMLStartKontextN::KnowsChild(TQHTMLStartKontextN* child) {
    {
        std::lock_guard<std::mutex> links(child->linkMutex_);
        if (child->parent == this && child->closeState_ == CloseState::pending)
            return true;
    }
    std::lock_guard<std::mutex> links(linkMutex_);
    return openChild == child || parent == child;
}

void TQHTMLStartKontextN::ChildRemoved(TQHTMLStartKontextN* child) {
    if (!child || child == this)
        return;
    // Most children go unknown to their parent (every context that "einzig"
    // forwarded a browser to): its mutex, held for whole requests, is then
    // not waited for, which would hold up every retirement behind it.
    if (!KnowsChild(child))
        return;
    Holding const held(*this);
    bool tell = false;
    std::string command;
    {
        std::lock_guard<std::mutex> links(child->linkMutex_);
        if (child->parent == this && child->closeState_ == CloseState::pending) {
            child->closeState_ = CloseState::told;
            command = std::move(child->closeCommand_);
            tell = true;
        } else if (child->closeState_ == CloseState::open && child == openChild) {
            // Retired while open (its time ran out, or the bound on living
            // contexts took it): the inset it showed is over all the same,
            // or every later request here would stay a reload.
            child->closeState_ = CloseState::told;
            tell = true;
        }
    }
    if (tell) {
        // Closed from elsewhere or retired: the parent learns it now, when
        // the child no longer handles requests; nobody waits for this answer.
        TQHTMLinHeader request;
        TQHTMLoutHeader answer;
        try {
            ChildClosed(request, answer, std::move(command), child);
        } catch (std::exception const& failure) {
            __logger.Debugstream(TQ_LOG_FAILURE) << "closing a child of " << GetMainContextID()
                                                 << " failed: " << failure.what() << std::endl;
        }
    }
    ForgetLocked(child);
}

void TQHTMLStartKontextN::ForgetRelative(TQHTMLStartKontextN* gone) {
    std::lock_guard<std::mutex> lock(mutex);
    ForgetLocked(gone);
}

void TQHTMLStartKontextN::ForgetLocked(TQHTMLStartKontextN* gone) {
    std::lock_guard<std::mutex> links(linkMutex_);
    if (parent == gone)
        parent = nullptr;
    if (openChild == gone)
        openChild = nullptr;
}

TQHTMLStartKontextN* TQHTMLStartKontextN::Parent() {
    std::lock_guard<std::mutex> links(linkMutex_);
    return parent;
}

bool TQHTMLStartKontextN::Retirable() {
    if (!Idle())
        return false;
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    return lock.owns_lock() && !openChild;
}

std::chrono::steady_clock::time_point TQHTMLStartKontextN::LastRequest() {
    std::lock_guard<std::mutex> lock(timerMutex);
    return lastRequest_;
}
