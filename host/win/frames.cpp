// Making and destroying windows: standard frames, subclassing, default procedures.
#include <algorithm>

#include "host/win/desktop.h"
#include "host/win/state.h"
#include "host/win/window_internal.h"
#include "host/window.h"

namespace host::win {
namespace {

// Frame border sizes by creation flag, tested in the order the toolkit tests them.
void frameBorder(ULONG flags, LONG& bx, LONG& by) {
    // The first match wins: FCF_BORDER together with FCF_SIZEBORDER gives the thin SV_CXBORDER
    // widths, not the sizing ones.
    if (flags & FCF_BORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
    } else if (flags & FCF_DLGBORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
    } else if (flags & FCF_SIZEBORDER) {
        bx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        by = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    } else {
        bx = by = 0;
    }
}

// Returns a copy, so that the listeners run without the registry lock and the list may change
// meanwhile.
std::vector<std::pair<int, std::function<void(HWND)>>> listeners() {
    std::lock_guard guard(registry().lock);
    return registry().destroyListeners;
}

}  // namespace

// Only makes and links the record; WM_CREATE or WM_INITDLG is left to the caller. Parent and owner
// are checked before a handle is taken, so a refused call leaves nothing to undo.
HWND createWindow(const NewWindow& desc) {
    Queue* q = currentQueue();
    if (!q)
        return fail(WINERR_NO_MSG_QUEUE);
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::vector<HWND>* siblings = nullptr;
    if (desc.parent == HWND_DESKTOP) {
        siblings = &r.desktopChildren;
    } else if (desc.parent == HWND_OBJECT) {
        siblings = &r.objectChildren;
    } else if (Window* p = findWindow(desc.parent)) {
        siblings = &p->children;
    } else {
        return fail(WINERR_INVALID_HWND);
    }
    if (desc.owner && !findWindow(desc.owner))
        return fail(WINERR_INVALID_HWND);
    HWND hwnd = allocateHandle();
    if (!hwnd)
        return fail(WINERR_PARAMETER_OUT_OF_RANGE);  // every serial has been used
    auto* w = new Window;
    w->hwnd = hwnd;
    w->queue = q;
    w->className = desc.className;
    w->classStyle = desc.classStyle;
    w->proc.store(desc.proc);
    w->style = desc.style;
    w->id = desc.id;
    w->parent = desc.parent;
    w->owner = desc.owner;
    // cbWords keeps the size asked for, while words may be longer: 4 bytes asked for become 8
    // where pointers have 8 bytes.
    w->cbWords = desc.cbWords;
    // Word 0 holds a pointer (the toolkit's object address) even for 4 bytes of data.
    w->words.assign(std::max<std::size_t>(desc.cbWords, sizeof(void*)), 0);
    w->title = desc.title;
    w->frame = desc.frame;
    w->dialog = desc.dialog;
    // From here the window is listed with its siblings and its queue and is counted;
    // destroyWindowTree has to undo each of these.
    siblings->push_back(hwnd);
    q->windows.push_back(hwnd);
    ++r.windowCount;
    Slot* slot = slotOf(hwnd);
    // The release stores come after the record is filled, so a thread that loads the pointer with
    // acquire sees it complete. accepting goes last: once it reads true, window and owner are set.
    slot->window.store(w, std::memory_order_release);
    slot->owner.store(q, std::memory_order_release);
    slot->accepting.store(true, std::memory_order_release);
    return hwnd;
}

MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The frame's own layout (the client inside the border) is kept by WinSetWindowPos, so a
    // subclassed frame needs nothing from here.
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Works in stages: mark and collect the tree under the lock, close each window, send WM_DESTROY if
// callProcedures is set, then let Finish remove the records. Window procedures run without this
// function's lock and while the handles still resolve. A call from another thread, or a second one
// for the same window from its own WM_DESTROY, returns without doing anything.
void destroyWindowTree(HWND hwnd, bool callProcedures) {
    Registry& r = registry();
    Queue* q = currentQueue();
    std::vector<HWND> doomed;
    {
        std::lock_guard guard(r.lock);
        Window* w = findWindow(hwnd);
        if (!w || w->destroying || w->queue != q)
            return;
        // Post-order, so children come before their parent. A child of another thread's
        // making cannot be freed here (its thread reads it without a lock): it is moved
        // under the object window instead.
        std::function<void(Window*)> visit = [&](Window* v) {
            // The loop walks a copy because moving a child away erases it from v->children.
            for (HWND c : std::vector<HWND>(v->children)) {
                Window* child = findWindow(c);
                if (child->queue == q) {
                    visit(child);
                } else {
                    std::erase(v->children, c);
                    child->parent = HWND_OBJECT;
                    r.objectChildren.push_back(c);
                }
            }
            v->destroying = true;
            doomed.push_back(v->hwnd);
        };
        // For a frame with one client, doomed ends up as client, frame.
        visit(w);
        for (HWND h : doomed)
            clearInvalid(findWindow(h));
    }
    for (HWND h : doomed)
        closeWindow(q, slotOf(h), h);
    // The records go however the WM_DESTROY calls end, even if one unwinds the thread.
    struct Finish {
        Registry& r;
        Queue* q;
        const std::vector<HWND>& doomed;
        // Runs when destroyWindowTree returns or unwinds. The slots are cleared under the lock
        // first, so that no new lookup can find a record by the time it is deleted.
        ~Finish() {
            std::vector<Window*> records;
            std::vector<HWND> topLevel;
            {
                std::lock_guard guard(r.lock);
                for (HWND h : doomed) {
                    Window* w = findWindow(h);
                    // Noted now because the parent can no longer be read after the delete, and the
                    // desktop is told only about top-level windows.
                    if (w->parent == HWND_DESKTOP)
                        topLevel.push_back(h);
                    if (std::vector<HWND>* siblings = siblingsOf(w))
                        std::erase(*siblings, h);
                    std::erase(q->windows, h);
                    Slot* slot = slotOf(h);
                    slot->window.store(nullptr, std::memory_order_release);
                    slot->owner.store(nullptr, std::memory_order_release);
                    --r.windowCount;
                    records.push_back(w);
                }
            }
            for (Window* w : records)
                delete w;
            for (HWND h : topLevel)
                desktop().ownWindowDestroyed(h);
            // Listeners are called after the records are gone, so the handle serves them only as a
            // key, for instance to drop what they stored under it.
            auto calls = listeners();
            for (HWND h : doomed)
                for (auto& [id, listener] : calls)
                    listener(h);
        }
    } finish{r, q, doomed};
    // Children first: a frame's client sees WM_DESTROY before its frame.
    if (callProcedures)
        for (HWND h : doomed)
            if (Window* w = ownedWindow(h))
                w->proc.load()(h, WM_DESTROY, 0, 0);
}

int addDestroyListener(std::function<void(HWND)> listener) {
    std::lock_guard guard(registry().lock);
    int id = registry().nextListener++;
    registry().destroyListeners.emplace_back(id, std::move(listener));
    return id;
}

// An unknown id removes nothing. A destruction on another thread that has already copied the list
// can still call the listener after this returns, so what it uses must live on.
void removeDestroyListener(int id) {
    std::lock_guard guard(registry().lock);
    std::erase_if(registry().destroyListeners, [id](const auto& l) { return l.first == id; });
}

bool isOwnWindow(HWND hwnd) {
    std::lock_guard guard(registry().lock);
    return findWindow(hwnd) != nullptr;
}

}  // namespace host::win

using namespace host::win;

// Makes the frame, then the client inside it, and sends each its WM_CREATE. If either refuses, the
// whole frame is destroyed and 0 returned. The frame is shown last, so it does not appear without
// its client.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, PULONG pflCreateFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE, ULONG id, PHWND phwndClient) {
    if (phwndClient)
        *phwndClient = 0;
    ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;
    bool hasClient = clientClass && *clientClass;
    WindowClass cls;
    if (hasClient) {
        std::lock_guard guard(registry().lock);
        auto it = registry().classes.find(clientClass);
        if (it == registry().classes.end())
            return fail(WINERR_INVALID_PARAMETER);
        // A copy, so the lock can go before window procedures run; registering the class again
        // meanwhile does not affect this window.
        cls = it->second;
    }
    NewWindow f;
    f.parent = parent;
    f.className = "#1";
    f.proc = frameProc;
    f.cbWords = sizeof(void*);
    f.style = frameStyle & ~WS_VISIBLE;  // shown once it is complete
    f.id = static_cast<USHORT>(id);
    f.title = title ? title : "";
    f.frame = true;
    HWND frame = createWindow(f);
    if (!frame)
        return 0;
    LONG bx, by;
    frameBorder(flags, bx, by);
    {
        std::lock_guard guard(registry().lock);
        Window* w = findWindow(frame);
        w->borderX = bx;
        w->borderY = by;
    }
    // A window procedure that answers WM_CREATE with TRUE refuses to be made.
    if (sendMessage(frame, WM_CREATE, 0, 0)) {
        destroyWindowTree(frame, true);
        return fail(WINERR_INVALID_PARAMETER);
    }
    HWND client = 0;
    if (hasClient) {
        NewWindow c;
        c.parent = frame;
        c.className = clientClass;
        c.proc = cls.proc;
        c.classStyle = cls.style;
        c.cbWords = cls.cbWindowData;
        // The client always gets WS_VISIBLE; it is the hidden frame that keeps it off the screen
        // until the end.
        c.style = clientStyle | WS_VISIBLE;
        c.id = FID_CLIENT;
        client = createWindow(c);
        if (!client || sendMessage(client, WM_CREATE, 0, 0)) {
            // The error is saved first, because destroying the frame runs window procedures that
            // may set another. A nonzero client means that its WM_CREATE refused; otherwise
            // createWindow has left the reason.
            ERRORID error = client ? WINERR_INVALID_PARAMETER : WinGetLastError(0);
            destroyWindowTree(frame, true);
            return fail(error);
        }
        std::lock_guard guard(registry().lock);
        // Set only after the client accepted WM_CREATE, so during that message the frame's client
        // field is still 0.
        findWindow(frame)->client = client;
    }
    if (frameStyle & WS_VISIBLE)
        WinShowWindow(frame, TRUE);
    if (phwndClient)
        *phwndClient = client;
    return frame;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnWndProc) {
    if (!pfnWndProc) {
        host::win::setError(WINERR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(registry().lock);
    Window* w = findWindow(hwnd);
    if (!w) {
        host::win::setError(WINERR_INVALID_HWND);
        return nullptr;
    }
    // One atomic step, as the owning thread loads proc without the lock. The old procedure is
    // returned so that the new one can pass messages on to it.
    return w->proc.exchange(pfnWndProc);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    switch (msg) {
        case WM_HITTEST:
            return HT_NORMAL;
        case WM_PAINT:
            // Nobody painted it: take it as painted, or WM_PAINT would come back for ever.
            markValid(hwnd);
            host::desktop().ownWindowLeftUnpainted(hwnd);
            return 0;
        // Zero is also the answer to WM_CREATE, which lets the window be made.
        default:
            return 0;
    }
}

BOOL WinDestroyWindow(HWND hwnd) {
    if (!ownedWindow(hwnd)) {
        std::lock_guard guard(registry().lock);
        // Only the owning thread may destroy a window: it reads it without a lock.
        return fail(findWindow(hwnd) ? WINERR_NOT_OWNER : WINERR_INVALID_HWND);
    }
    destroyWindowTree(hwnd, true);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT)
        return TRUE;
    // The tag says who can answer: our own registry, the desktop backend for tag 0, or the remote
    // lookup for any other. Handle 0 is turned down before the backend is asked.
    ULONG tag = tagOf(hwnd);
    if (tag == processTag())
        return isOwnWindow(hwnd) ? TRUE : FALSE;
    if (tag == 0)
        return hwnd && host::desktop().isForeignWindow(hwnd) ? TRUE : FALSE;
    return isRemoteWindow(hwnd);
}
