// Message boxes on the display: a window titled with the caption, showing the text and one
// Cancel button, answered by a click on the button or by Escape, and by a display that goes
// away; the line on standard error stays.
#include "tests/host/x11/desktop_fixture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/x11/message_box.h"

namespace {

class MessageBoxTest : public X11DesktopTest {
  public:
    void TearDown() override {
        X11DesktopTest::TearDown();  // a box still up answers as its desktop closes
        if (box_.joinable())
            box_.join();
    }

    void show(const std::string& text, const std::string& caption) {
        box_ = std::thread([=, this] {
            answer = WinMessageBox(HWND_DESKTOP, 0, text.c_str(), caption.c_str(), 0, MB_CANCEL);
            answered = true;
        });
    }

    // The box's window once it is mapped, and its rectangle on the root.
    Window waitForBox() {
        Window w = 0;
        xvfb::waitFor([&] {
            w = xvfb::findClass(dpy(), "Ambidex");
            return w != 0 && xvfb::rootRect(dpy(), w, x, y, cx, cy);
        });
        return w;
    }

    void clickAt(int px, int py, int releaseX, int releaseY) {
        xvfb::movePointer(dpy(), px, py);
        XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
        xvfb::movePointer(dpy(), releaseX, releaseY);
        XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
        XSync(dpy(), False);
    }
    void type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(dpy(), key);
        XTestFakeKeyEvent(dpy(), code, True, CurrentTime);
        XTestFakeKeyEvent(dpy(), code, False, CurrentTime);
        XSync(dpy(), False);
    }
    bool waitForAnswer() {
        return xvfb::waitFor([&] { return answered.load(); });
    }

    // The centre of the Cancel button, X coordinates.
    int buttonX() const { return x + cx / 2; }
    int buttonY() const { return y + cy - host::x11::kBoxMargin - host::x11::kButtonHeight / 2; }

    int x = 0, y = 0, cx = 0, cy = 0;
    std::atomic<bool> answered{false};
    std::atomic<ULONG> answer{0};

  private:
    std::thread box_;
};

TEST_F(MessageBoxTest, ShowsCaptionAndTextAndOnlyAClickOnCancelAnswers) {
    testing::internal::CaptureStderr();
    const std::string text =
        "Error: Base OS Error in function DosOpen RC=2/0x2\nin procedure startup Parm=0 and a "
        "tail long enough that the line has to be wrapped before it leaves the box";
    show(text, "Fatal Error");
    const Window w = waitForBox();
    ASSERT_NE(w, 0u);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(dpy(), w, &name));
    EXPECT_STREQ(name, "Fatal Error");
    XFree(name);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy(), w, &a));
    EXPECT_EQ(a.map_state, IsViewable);
    XWMHints* hints = XGetWMHints(dpy(), w);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && hints->input);
    XFree(hints);
    // Wrapped: no wider than the text width, and three lines or more tall.
    EXPECT_LE(cx, host::x11::kBoxTextWidth + 2 * host::x11::kBoxMargin);
    EXPECT_GT(cy, 3 * 12 + host::x11::kButtonHeight);
    // Text drawn in the top part, which the white background alone would not show.
    EXPECT_TRUE(xvfb::waitFor([&] {
        const auto pels = xvfb::grab(dpy(), x, y, cx, cy / 3);
        return std::count(pels.begin(), pels.end(), 0u) > 50;
    }));
    const auto shown = host::log::events("messagebox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].data["caption"], "Fatal Error");
    EXPECT_EQ(shown[0].data["xid"], w);

    // Pressed beside the button, released on it; pressed on it, released beside it; a key
    // that is not Escape: none of these answers.
    clickAt(x + 5, y + 5, buttonX(), buttonY());
    clickAt(buttonX(), buttonY(), x + 5, y + 5);
    type(XK_a);
    xvfb::movePointer(dpy(), buttonX(), buttonY());
    EXPECT_FALSE(answered);
    clickAt(buttonX(), buttonY(), buttonX(), buttonY());
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, MBID_CANCEL);
    EXPECT_TRUE(xvfb::waitFor([&] { return xvfb::findClass(dpy(), "Ambidex") == 0; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Fatal Error] " + text + "\n");
}

TEST_F(MessageBoxTest, EscapeAnswersCancel) {
    show("Press Escape", "Caption");
    const Window w = waitForBox();
    ASSERT_NE(w, 0u);
    // Typed keys go to the box once it has the focus, which it takes when mapped.
    ASSERT_TRUE(xvfb::waitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy(), &focus, &revert);
        return focus == w;
    }));
    type(XK_Escape);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, MBID_CANCEL);
}

TEST_F(MessageBoxTest, ADisplayThatGoesAwayAnswersCancel) {
    // The lost connection ends the server through its main queue; this thread's stands in.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    show("Nobody will answer", "Caption");
    ASSERT_NE(waitForBox(), 0u);
    server.stop();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, MBID_CANCEL);
    QMSG m;
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));  // the server would stop now
    desktop = nullptr;  // its service thread stays parked on the lost connection
}

TEST(MessageBoxText, WrapsAtLineEndsAndTheLastSpaceThatFits) {
    const auto oneEach = [](const std::string& s) { return static_cast<int>(s.size()); };
    const struct {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 10, {""}},
        {"a\n\nb", 10, {"a", "", "b"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 6, {"one", "two", "three"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::x11::wrapText(c.text, c.width, oneEach), c.lines) << c.text;
}

}  // namespace
