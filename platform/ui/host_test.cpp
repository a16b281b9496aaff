/*
 * Exercises the UI engine from the outside: small view trees are run in a HeadlessHost, driven
 * with taps, keys, drags and focus moves, and judged by the text found afterwards or by what their
 * callbacks logged. Elements are mostly looked up again after a step, because a state change can
 * rebuild the tree and alter its texts. Tests that depend on time install a virtual clock before
 * they create the host and advance it by hand. Some view types log to a static list, which
 * outlives a test and so is cleared before use.
 */
#include <gtest/gtest.h>

#include "platform/combine/subject.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// ---- presentation

struct SheetScreen {
    State<bool> showing{false};
    State<int> dismissals{0};
    State<bool> locked{false};
    AnyView body() const {
        AnyView base = VStack({Button("Open", [this] { showing = true; }), Button("Lock", [this] { locked = true; }),
                               Text("dismissed " + std::to_string(*dismissals))});
        // Read while body runs and captured by value, so a change of locked reaches the sheet's
        // content through a new run of body.
        bool lock = *locked;
        return sheet(
            base, showing.binding(),
            [lock] {
                AnyView content = VStack({Text("In the sheet"), AnyView(Closer{})});
                content = presentationDetents(content, {PresentationDetent::medium(), PresentationDetent::large()});
                return interactiveDismissDisabled(content, lock);
            },
            [this] { dismissals = *dismissals + 1; });
    }
    // A view of its own inside the sheet, so the dismiss action it reads from the environment is
    // the one that closes the sheet.
    struct Closer {
        Environment<DismissKey> dismiss;
        AnyView body() const {
            return Button("Done", [this] { (*dismiss)(); });
        }
    };
};

TEST(Presentation, SheetShowsAndSwipeDismissesWithCallback) {
    HeadlessHost host{AnyView(SheetScreen{})};
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::sheet));
    host.tap(host.get("Open"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::sheet));
    // The medium detent: the sheet takes the lower half of the screen.
    EXPECT_GE(host.get("In the sheet").frame().minY(), 844 / 2.0);
    // Touches do not reach the screen under a sheet.
    host.tap(host.get("Lock").frame().center());
    // This also proves that the tap on Lock was stopped: had it set locked, the swipe would be
    // refused, as it is further down.
    EXPECT_TRUE(host.dismissSheet());
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::sheet));
    EXPECT_TRUE(host.find("dismissed 1"));

    host.tap(host.get("Open"));
    host.tap(host.get("Done"));  // the environment's dismiss
    EXPECT_TRUE(host.find("dismissed 2"));

    // Locked while the sheet is closed, since an open sheet keeps the tap from the button.
    host.tap(host.get("Lock"));
    host.tap(host.get("Open"));
    EXPECT_FALSE(host.dismissSheet());  // interactiveDismissDisabled
    EXPECT_TRUE(host.isPresenting(PresentationInfo::Kind::sheet));
    // The lock refuses the user's swipe, not the content's own dismiss action.
    host.tap(host.get("Done"));
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::sheet));
}

struct AlertScreen {
    State<bool> asking{false};
    State<std::string> answer{std::string("none")};
    // The screen and the alert both have a button titled Delete, so a search by that title depends
    // on which layer is looked at first.
    AnyView body() const {
        return alert(VStack({Button("Delete", [this] { asking = true; }), Text("answer " + *answer)}), "Delete it?",
                     asking.binding(),
                     {Button("Delete", ButtonRole::destructive, [this] { answer = std::string("deleted"); }),
                      Button("Cancel", ButtonRole::cancel, [this] { answer = std::string("kept"); })},
                     std::string("This cannot be undone."));
    }
};

TEST(Presentation, AlertButtonsRunTheirActionAndClose) {
    HeadlessHost host{AnyView(AlertScreen{})};
    host.tap(host.get("Delete"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::alert));
    EXPECT_TRUE(host.find("This cannot be undone."));
    // Neither alert button writes asking in its action; the alert closes itself through the
    // binding it was given.
    host.tap(host.get("Cancel"));
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::alert));
    EXPECT_TRUE(host.find("answer kept"));
    host.tap(host.get("Delete"));
    host.tap(host.get("Delete"));  // the alert's button is found first
    EXPECT_TRUE(host.find("answer deleted"));
}

// ---- focus

AnyView cell(int r, int c) {
    // The title is the row followed by the column, so cell(1, 2) reads "12". The equal frames make
    // the columns line up, which gives each direction one clear neighbour.
    std::string t = std::to_string(r) + std::to_string(c);
    return Button(t, [] {}).frame(80, 40);
}

TEST(Focus, DirectionalMovesInAGrid) {
    std::vector<AnyView> rows;
    for (int r = 0; r < 3; ++r) rows.push_back(HStack({cell(r, 0), cell(r, 1), cell(r, 2)}));
    HeadlessHost host(VStack(rows));
    host.focus(host.get("00"));
    struct Step {
        MoveDirection d;
        const char* expect;
    };
    // Each step starts where the one before ended: from 00 to 01, 02, 12, 11, 21 and back up to
    // 11.
    Step steps[] = {{MoveDirection::right, "01"}, {MoveDirection::right, "02"}, {MoveDirection::down, "12"},
                    {MoveDirection::left, "11"},  {MoveDirection::down, "21"},  {MoveDirection::up, "11"}};
    for (auto& s : steps) {
        EXPECT_TRUE(host.moveFocus(s.d));
        EXPECT_TRUE(host.get(s.expect).isFocused()) << s.expect;
    }
    // The last step ended on 11, so focus is put on the bottom row again before trying to leave
    // it.
    host.focus(host.get("21"));
    EXPECT_FALSE(host.moveFocus(MoveDirection::down));  // nothing below: focus stays
    EXPECT_TRUE(host.get("21").isFocused());
}

// A button style that, once pressed, shows a view which takes the button away as it appears.
struct VanishOnPress {
    // The style has no link to the button's state, so the callback that hides the button is shared
    // through a static.
    static std::function<void()>& hide() {
        static std::function<void()> h;
        return h;
    }
    AnyView makeBody(const ButtonStyleConfiguration& c) const {
        // The label gets its onAppear only while pressed, so the callback runs in the update that
        // the press itself causes, before the release.
        return c.isPressed ? c.label.onAppear([] { hide()(); }) : c.label;
    }
};
struct VanishingButton {
    State<bool> shown{true};
    int* fired;
    AnyView body() const {
        // Set on each run of body, before the style can call it.
        VanishOnPress::hide() = [this] { shown = false; };
        // The counter's pointer is copied into the action, which then does not depend on this view
        // value. The int itself belongs to the test and must outlive the host.
        return VStack({If(*shown, buttonStyle(Button("Go", [f = fired] { ++*f; }), VanishOnPress{})),
                       Text(*shown ? "shown" : "gone")});
    }
};

TEST(Focus, SelectOnAButtonThatGoesAwayWhilePressedDoesNothing) {
    int fired = 0;
    HeadlessHost host{AnyView(VanishingButton{.fired = &fired})};
    host.focus(host.get("Go"));
    // Select is a press followed by a release. The press makes the label appear, which sets shown
    // to false and removes the button, so the release finds nothing to fire.
    host.pressKey(Key::select);
    EXPECT_TRUE(host.find("gone")) << host.dump();
    EXPECT_EQ(fired, 0);
    // The static would otherwise keep a lambda that points into a view of this host after the test
    // ends.
    VanishOnPress::hide() = nullptr;
}

// Return on a focused view that answers taps (a player's picture) is a tap, as a remote's select
// is; Space is not, and a tap on a container around the view is not the view's own.
TEST(Focus, ReturnTapsAFocusedViewThatAnswersTaps) {
    // Two counters tell the view's own tap from the one on the container that surrounds both
    // views.
    int picture = 0, backdrop = 0;
    AnyView screen = VStack({Text("Picture")
                                 .frame(200, 100)
                                 .focusable()
                                 .onTapGesture([&] { ++picture; })
                                 .accessibilityIdentifier("picture"),
                             Text("Caption").frame(200, 40).focusable()})
                         .padding(20)
                         .onTapGesture([&] { ++backdrop; });
    HeadlessHost host(screen);
    host.focus(host.getById("picture"));
    host.pressKey(Key::returnKey);
    host.pressKey(Key::select);
    // One tap from Return and one from select.
    EXPECT_EQ(picture, 2);
    host.pressKey(Key::space);
    EXPECT_EQ(picture, 2) << "Space is play/pause, not a tap";
    host.focus(host.get("Caption"));
    // The caption takes focus but has no tap of its own, so Return has nothing to run, although a
    // touch there would lie inside the container.
    host.pressKey(Key::returnKey);
    EXPECT_EQ(backdrop, 0) << "the container's tap is not the caption's";
}

TEST(Focus, SectionsTakeFocusFromAfar) {
    // A short column on the left, a list of sections on the right whose first rows lie lower than
    // anything to the right of the focused button: only a focus section makes it reachable.
    auto list = VStack({Spacer(300), focusSection(VStack({Button("Row A", [] {}), Button("Row B", [] {})}))});
    // Top alignment puts Menu at the upper edge, while the 300 point spacer holds Row A well below
    // it.
    HeadlessHost host(
        HStack(HStackOptions{.alignment = VerticalAlignment::top}, {VStack({Button("Menu", [] {}), Spacer()}), list}));
    host.focus(host.get("Menu"));
    EXPECT_TRUE(host.moveFocus(MoveDirection::right));
    EXPECT_TRUE(host.get("Row A").isFocused()) << host.dump();
    // Once inside the section, moves between its rows follow direction as usual.
    EXPECT_TRUE(host.moveFocus(MoveDirection::down));
    EXPECT_TRUE(host.get("Row B").isFocused());
}

enum class Field { email, password };
struct FocusScreen {
    // One state covers named fields and numbered rows; an empty optional means that none of them
    // has focus.
    FocusState<std::optional<std::variant<Field, int>>> focus;
    AnyView body() const {
        using F = std::variant<Field, int>;
        // The final text tests for an empty value before it looks at the variant, since reading
        // through an empty optional is undefined.
        return VStack({
            focused(TextField("Email", Binding<std::string>::constant("")), focus, F(Field::email)),
            focused(TextField("Password", Binding<std::string>::constant("")), focus, F(Field::password)),
            focused(Button("Row 3", [] {}), focus, F(3)),
            Button("to password", [this] { focus = F(Field::password); }),
            Button("to row 9", [this] { focus = F(9); }),
            Text(!focus.get()                                ? "none"
                 : std::holds_alternative<int>(*focus.get()) ? "row"
                                                             : "field"),
        });
    }
};

TEST(Focus, FocusStateBindsBothWaysAndUnclaimedValuesClearFocus) {
    HeadlessHost host{AnyView(FocusScreen{})};
    // From state to focus: the action only writes the state, and the field that claims the value
    // takes focus.
    host.tap(host.get("to password"));
    EXPECT_TRUE(host.get("Password").isFocused());
    EXPECT_TRUE(host.find("field"));
    host.tap(host.get("Email"));  // a tap moves focus; the state follows
    EXPECT_TRUE(host.get("Email").isFocused());
    // Here focus is moved from the host's side, and the state has to change to the row's number
    // for the text to read "row".
    host.focus(host.get("Row 3"));
    EXPECT_TRUE(host.find("row"));
    host.tap(host.get("to row 9"));  // nobody claims 9
    EXPECT_FALSE(host.focused());
    // The state does not keep the unclaimed 9; it falls back to empty along with the focus.
    EXPECT_TRUE(host.find("none"));
}

// ---- a form written the way a screen would be

struct SignInForm {
    State<std::string> email{std::string()};
    State<std::string> password{std::string()};
    State<std::optional<std::string>> error{std::nullopt};
    State<int> signIns{0};
    FocusState<std::optional<Field>> focus;

    // An @ anywhere in the email is enough, and the password needs 6 bytes: "abc" fails and
    // "abcdef" passes.
    bool valid() const { return email->find('@') != std::string::npos && password->size() >= 6; }
    // Shared by the button and by Return in the password field, so both validate alike. It is
    // const, like body, because a State can be written through a const view.
    void submit() const {
        if (!valid()) {
            error = std::optional<std::string>("Enter an email and a password of 6 characters or more");
            return;
        }
        // An earlier error is removed as soon as a submit succeeds.
        error = std::nullopt;
        signIns = *signIns + 1;
    }
    AnyView body() const {
        // The error text is built even when there is no error, because If takes it as an argument;
        // value_or keeps that from reading an empty optional. The button is disabled for an empty
        // email only, so an invalid form can still be submitted and show its error.
        return VStack(
                   VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 12.0},
                   {
                       onSubmit(focused(TextField("Email", email.binding(), {.prompt = "name@example.com"})
                                            .accessibilityIdentifier("email"),
                                        focus, Field::email),
                                [this] { focus = Field::password; }),
                       onSubmit(focused(SecureField("Password", password.binding()).accessibilityIdentifier("password"),
                                        focus, Field::password),
                                [this] { submit(); }),
                       If(error->has_value(),
                          Text(error->value_or("")).foregroundColor(Color::red()).accessibilityIdentifier("error")),
                       Button("Sign In", [this] { submit(); }).disabled(email->empty()),
                       Text("signed in " + std::to_string(*signIns)),
                   })
            .padding();
    }
};

TEST(Form, ValidatesTypesSubmitsAndMovesFocus) {
    HeadlessHost host{AnyView(SignInForm{})};
    EXPECT_TRUE(host.find("name@example.com"));  // the prompt while empty
    EXPECT_FALSE(host.get("Sign In").isEnabled());
    host.tap(host.get("Sign In"));  // disabled: nothing happens
    // The find calls give an empty element when nothing matches, which suits a check for absence;
    // the get calls throw.
    EXPECT_FALSE(host.findById("error"));

    // Typed text goes to the focused field, so the field is tapped first.
    host.tap(host.getById("email"));
    ASSERT_TRUE(host.getById("email").isFocused()) << host.dump();
    host.type("me@example.com");
    EXPECT_TRUE(host.get("Sign In").isEnabled());
    host.pressKey(Key::returnKey);  // onSubmit moves focus to the password
    EXPECT_TRUE(host.getById("password").isFocused());
    host.type("abc");
    // Three characters are too few, so this submit fails, and focus stays in the password for the
    // typing below.
    host.pressKey(Key::returnKey);
    EXPECT_TRUE(host.getById("error"));
    // The secure field shows one bullet for each of the three characters, not the text itself.
    EXPECT_EQ(host.getById("password").text(), "\u2022\u2022\u2022");
    // Added to the "abc" already there, this makes the six characters that valid() asks for.
    host.type("def");
    host.tap(host.get("Sign In"));
    EXPECT_FALSE(host.findById("error"));
    EXPECT_TRUE(host.find("signed in 1"));
}

// ---- input

struct PressStyle {
    static std::vector<bool>& seen() {
        static std::vector<bool> v;
        return v;
    }
    AnyView makeBody(const ButtonStyleConfiguration& c) const {
        // Logs every run of the style's body, so the list shows each state the style was asked to
        // draw.
        seen().push_back(c.isPressed);
        return c.label.opacity(c.isPressed ? 0.5 : 1);
    }
};

TEST(Input, ButtonStyleSeesPressedOncePerTouchDown) {
    int taps = 0;
    HeadlessHost host(buttonStyle(Button("Go", [&] { ++taps; }), PressStyle{}));
    // Building the host has already run the style once unpressed. Clearing here leaves the entries
    // caused by the touch.
    PressStyle::seen().clear();
    host.press(host.get("Go"));
    auto* button = dynamic_cast<const ButtonImpl*>(&host.findView("Button").node()->view());
    // The cast gives null if the node found holds another kind of view; the assert stops the test
    // before the pointer is used.
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isPressed(*host.findView("Button").node()));
    host.release();
    EXPECT_EQ(taps, 1);
    // The style may be run more than once in a touch, but only one run may see it pressed, and the
    // last one must see it released.
    EXPECT_EQ(std::count(PressStyle::seen().begin(), PressStyle::seen().end(), true), 1);
    EXPECT_FALSE(PressStyle::seen().back());
    EXPECT_EQ(button->pressCount(*host.findView("Button").node()), 1u);
}

struct Banner {
    State<double> offset{0};
    State<std::string> last{std::string("-")};
    State<int> taps{0};
    AnyView body() const {
        AnyView card = onTapGesture(ColorView(Color::blue()).frame(200, 80).accessibilityIdentifier("card"),
                                    [this] { taps = *taps + 1; });
        card = highPriorityGesture(card, DragGesture(10)
                                             .onChanged([this](const DragValue& v) { offset = v.translation.height; })
                                             .onEnded([this](const DragValue& v) {
                                                 // Up is negative, so a swipe counts when the
                                                 // predicted end lies more than 100 points above the
                                                 // start. The decision uses the prediction, not the
                                                 // distance the finger covered.
                                                 last = v.predictedEndTranslation.height < -100 ? std::string("swiped")
                                                                                                : std::string("back");
                                                 offset = 0;
                                             }));
        // The card follows the finger upwards only: a drag of -40 moves it by -40, one of 30
        // leaves it at 0.
        return VStack({card.offset(0, std::min(*offset, 0.0)), Text(*last), Text("taps " + std::to_string(*taps))});
    }
};

TEST(Input, DragsReportTranslationAndPredictedEndAndBeatTaps) {
    HeadlessHost host{AnyView(Banner{})};
    // The handle is kept for the whole test; it stays valid because the card keeps its identity
    // through the rebuilds.
    Element card = host.getById("card");
    host.tap(card);
    EXPECT_TRUE(host.find("taps 1"));
    // A short flick: 40 points up at 400 points per second predicts -140.
    host.drag(card, {0, -40}, {0, -400});
    EXPECT_TRUE(host.find("swiped"));
    // Still 1: the drag began and ended on the card without counting as a tap.
    EXPECT_TRUE(host.find("taps 1"));
    // The prediction adds a quarter of the velocity to the distance: -40 - 100 = -140 above, and
    // here -40 - 25 = -65, short of the -100 that Banner asks for.
    host.drag(card, {0, -40}, {0, -100});
    EXPECT_TRUE(host.find("back"));
}

TEST(Input, HitTestingHonoursZOrderAndAllowsHitTesting) {
    int below = 0, above = 0;
    HeadlessHost host(ZStack({Button("below", [&] { ++below; }).frame(100, 100),
                              allowsHitTesting(ColorView(Color::clear()).frame(100, 100), false).zIndex(1)}));
    // The clear view is drawn on top but takes no touches, so the tap falls through to the button.
    host.tap(host.get("below"));
    EXPECT_EQ(below, 1);
    HeadlessHost covered(ZStack({Button("below", [&] { ++below; }).frame(100, 100),
                                 onTapGesture(ColorView(Color::black()).frame(100, 100), [&] { ++above; }).zIndex(1)}));
    // The tap goes to the centre of the button's frame, where the black view with the higher
    // zIndex lies over it. The counter below keeps the 1 from the first host.
    covered.tap(covered.get("below"));
    EXPECT_EQ(below, 1);
    EXPECT_EQ(above, 1);
}

TEST(Input, LongPressFiresOnTheClockAndOpensContextMenus) {
    // Declared before the host, so that the host's timers use it and it is destroyed after the
    // host.
    dispatch::ScopedVirtualClock clock;
    int deleted = 0;
    HeadlessHost host(
        contextMenu(Text("Poster").frame(100, 150), {Button("Remove", ButtonRole::destructive, [&] { ++deleted; })}));
    // The 0.6 seconds pass on the virtual clock, so the test does not wait for them.
    host.longPress(host.get("Poster"), 0.6);
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    host.tap(host.get("Remove"));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));
}

// The keyboard's way to a context menu: the context-menu key long-presses the focused view, the
// menu takes focus and the keys, Escape closes it without reaching the screen behind; a secondary
// click opens the menu of the view under the pointer.
TEST(Input, TheContextMenuKeyAndASecondaryClickOpenContextMenusThatTheKeysDrive) {
    std::vector<std::string> log;
    // The name is copied into each action, because the actions outlive this call; the log is
    // shared by reference and lives as long as the test.
    auto row = [&](const std::string& name) {
        return contextMenu(Button(name, [&log, name] { log.push_back("tap " + name); }).frame(200, 60),
                           {Button("Favourite " + name, [&log, name] { log.push_back("favourite " + name); }),
                            Button("Hide " + name, [&log, name] { log.push_back("hide " + name); })});
    };
    HeadlessHost host(
        VStack({row("One"), row("Two"), Button("Off", [] {}).frame(200, 60).disabled(true)}).onExitCommand([&] {
            log.push_back("screen exit");
        }));
    host.focus(host.get("One"));

    host.pressKey(Key::contextMenu);
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    EXPECT_EQ(host.focused().text(), "Favourite One") << "the menu takes the focus";
    // The first item already had focus, so one step down reaches the second.
    host.pressKey(Key::down);
    EXPECT_EQ(host.focused().text(), "Hide One");
    host.pressKey(Key::returnKey);
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu)) << "choosing closes the menu";

    host.focus(host.get("Two"));
    host.pressKey(Key::contextMenu);
    ASSERT_TRUE(host.find("Favourite Two"));
    // The exit command sits on the stack behind the menu. The log at the end of this part shows
    // that this first Escape did not get to it.
    host.pressKey(Key::escape);
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));
    host.pressKey(Key::escape);
    EXPECT_EQ(log, (std::vector<std::string>{"hide One", "screen exit"}))
        << "Escape closed the menu first, and only then reached the screen; no row was tapped";

    // A right click opens the clicked row's menu whatever has focus; keys go into it, and the row
    // behind it takes none.
    log.clear();
    // Two still has focus from before, yet the menu that opens is the one of the row under the
    // pointer.
    host.secondaryClick(host.get("One"));
    ASSERT_TRUE(host.find("Favourite One"));
    EXPECT_FALSE(host.find("Favourite Two"));
    host.pressKey(Key::returnKey);
    EXPECT_TRUE(host.isPresenting(PresentationInfo::Kind::menu)) << "Return is not for the row behind";
    // A menu opened by the pointer starts with no item focused, so the first arrow key lands on
    // the first item, where after the context-menu key it went to the second.
    host.pressKey(Key::down);
    EXPECT_EQ(host.focused().text(), "Favourite One");
    host.pressKey(Key::returnKey);
    EXPECT_EQ(log, (std::vector<std::string>{"favourite One"}));

    // A right click outside an open menu closes it; one on a view with no menu opens nothing.
    host.secondaryClick(host.get("Two"));
    ASSERT_TRUE(host.isPresenting(PresentationInfo::Kind::menu));
    // The rows are 200 points wide and centred on a 390 point screen, from x 95 to 295, so this
    // point is beside them.
    host.secondaryClick(Point{380, 800});
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));
    host.secondaryClick(host.get("Off"));
    EXPECT_FALSE(host.isPresenting(PresentationInfo::Kind::menu));
    // Opening and closing by pointer ran no action, so the log is as it was.
    EXPECT_EQ(log, (std::vector<std::string>{"favourite One"}));
}

TEST(Input, DoubleTapWinsAndTheSingleTapWaitsForItToFail) {
    dispatch::ScopedVirtualClock clock;
    std::vector<std::string> log;
    // The double tap is on the inner view and the single tap on the outer one, so a touch on the
    // card concerns both.
    AnyView card = onTapGesture(
        ColorView(Color::blue()).frame(100, 100).accessibilityIdentifier("card"), [&] { log.push_back("double"); }, 2);
    HeadlessHost host(onTapGesture(card, [&] { log.push_back("single"); }));
    Element e = host.getById("card");
    host.tap(e);
    // The wait for a second tap lasts 350 ms: at 349 the outcome is still open, and one more
    // millisecond lets the single tap through.
    host.advance(std::chrono::milliseconds(349));
    EXPECT_TRUE(log.empty());
    host.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(log, (std::vector<std::string>{"single"}));

    host.tap(e);
    // Within the 350 ms, so the two taps make a double. The full second afterwards shows that no
    // single tap follows late.
    host.advance(std::chrono::milliseconds(200));
    host.tap(e);
    host.advance(std::chrono::seconds(1));
    EXPECT_EQ(log, (std::vector<std::string>{"single", "double"}));

    host.tap(e);  // too late for a second tap: two single taps
    host.advance(std::chrono::milliseconds(400));
    host.tap(e);
    host.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(log, (std::vector<std::string>{"single", "double", "single", "single"}));
}

TEST(Input, TapsOnDifferentViewsDoNotMakeADoubleTap) {
    dispatch::ScopedVirtualClock clock;
    std::vector<std::string> log;
    // The id is captured as a pointer, which holds because the callers pass string literals.
    auto card = [&](const char* id) {
        return onTapGesture(
            ColorView(Color::blue()).frame(100, 100).accessibilityIdentifier(id), [&log, id] { log.push_back(id); }, 2);
    };
    HeadlessHost host(HStack({card("a"), card("b")}));
    host.tap(host.getById("a"));
    // The first tap went to a, so this one counts as b's first, not as the second of a pair.
    host.tap(host.getById("b"));
    EXPECT_TRUE(log.empty());
    // With the tap before it, this completes a double tap on b; a has had one tap and logs
    // nothing.
    host.tap(host.getById("b"));
    host.advance(std::chrono::seconds(1));
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

// ---- lifecycle

struct Lifecycle {
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    State<bool> shown{true};
    State<int> value{0};
    AnyView body() const {
        // The function in the TaskHandle is what runs when the task is cancelled, so start and
        // cancellation both leave an entry.
        AnyView child = task(
            Text("child").onAppear([] { log().push_back("appear"); }).onDisappear([] { log().push_back("disappear"); }),
            [] {
                log().push_back("task");
                return TaskHandle{[] { log().push_back("cancelled"); }};
            });
        // The observer is on the outer stack, which stays in place when the child is removed.
        return onChange<int>(VStack({Button("toggle", [this] { shown = !*shown; }),
                                     Button("inc", [this] { value = *value + 1; }), If(*shown, child)}),
                             *value, std::function<void(const int&, const int&)>([](const int& o, const int& n) {
                                 log().push_back("change " + std::to_string(o) + "->" + std::to_string(n));
                             }));
    }
};

TEST(Lifecycle, AppearDisappearTasksAndChanges) {
    Lifecycle::log().clear();
    HeadlessHost host{AnyView(Lifecycle{})};
    host.tap(host.get("inc"));
    host.tap(host.get("toggle"));
    // The order is part of the check: the task starts before onAppear, and onDisappear runs before
    // the task is cancelled. The initial value 0 logs no change.
    EXPECT_EQ(Lifecycle::log(), (std::vector<std::string>{"task", "appear", "change 0->1", "disappear", "cancelled"}));
}

TEST(Lifecycle, OnReceiveDeliversPublisherValues) {
    combine::PassthroughSubject<int> subject;
    std::vector<int> got;
    HeadlessHost host(onReceive(Text("x"), subject, [&](int v) { got.push_back(v); }));
    subject.send(3);
    subject.send(4);
    // Runs whatever the two sends left queued before the result is compared.
    host.drain();
    EXPECT_EQ(got, (std::vector<int>{3, 4}));
}

// A view handed one of two feeds by its parent.
struct FeedListener {
    combine::PassthroughSubject<int> feed;
    std::vector<int>* got;
    AnyView body() const {
        return onReceive(Text("listening"), feed, [got = got](int v) { got->push_back(v); });
    }
};
struct FeedSwitcher {
    combine::PassthroughSubject<int> a, b;
    std::vector<int>* got;
    State<bool> useB{false};
    AnyView body() const {
        // The listener keeps its place in the stack and only its feed differs, so the subscription
        // has to be renewed during an update, not just when the view appears.
        return VStack({Button("switch", [this] { useB = true; }), AnyView(FeedListener{*useB ? b : a, got})});
    }
};

TEST(Lifecycle, OnReceiveFollowsANewPublisher) {
    combine::PassthroughSubject<int> a, b;
    std::vector<int> got;
    // The views hold copies of the subjects, yet values sent through the test's own a and b reach
    // them, so copies share their subscribers.
    HeadlessHost host{AnyView(FeedSwitcher{a, b, &got})};
    a.send(1);
    host.tap(host.get("switch"));
    a.send(2);  // the old feed is no longer listened to
    b.send(3);
    host.drain();
    EXPECT_EQ(got, (std::vector<int>{1, 3}));
    // The counts show that the old subscription was really ended, not merely that its values were
    // ignored.
    EXPECT_EQ(a.subscriberCount(), 0u);
    EXPECT_EQ(b.subscriberCount(), 1u);
}

// ---- navigation and tabs

struct Detail {
    // The same key that closes a sheet; within a navigation stack it pops the page.
    Environment<DismissKey> dismiss;
    AnyView body() const {
        return VStack({Text("Detail"), Button("Back", [this] { (*dismiss)(); })});
    }
};

struct Tabs {
    // Holds the tag of the selected tab, so it has to match one of the tags given below.
    State<std::string> tab{std::string("home")};
    AnyView body() const {
        return TabView<std::string>(
            tab.binding(),
            {
                Tab("Home", "house.fill", "home",
                    NavigationStack(VStack(
                        {AnyView(CounterLike{}), NavigationLink("Open detail", [] { return AnyView(Detail{}); })}))),
                Tab("Settings", "gearshape.fill", "settings", Text("Settings screen")),
            });
    }
    // Keeps its count in its own state, which would start again at 0 if leaving the tab or pushing
    // a page destroyed the view.
    struct CounterLike {
        State<int> n{0};
        AnyView body() const {
            return Button("count " + std::to_string(*n), [this] { n = *n + 1; });
        }
    };
};

TEST(Navigation, TabsKeepStateAndStacksPushAndPop) {
    HeadlessHost host{AnyView(Tabs{})};
    host.tap(host.get("count 0"));
    host.selectTab(std::string("settings"));
    EXPECT_TRUE(host.find("Settings screen"));
    // The count is 1 by now, but a tab that is not selected cannot be found. That it was kept
    // shows when Home is selected again.
    EXPECT_FALSE(host.find("count 1"));
    host.tap(host.get("Home"));  // the tab bar item
    EXPECT_TRUE(host.find("count 1"));
    host.tap(host.get("Open detail"));
    EXPECT_TRUE(host.find("Detail"));
    // The pushed page hides the one below it from searches, and Back must bring that page back
    // with its count.
    EXPECT_FALSE(host.find("count 1"));
    host.tap(host.get("Back"));
    EXPECT_TRUE(host.find("count 1"));
}

TEST(Dump, ShowsTheLaidOutTree) {
    HeadlessHost host(VStack({Text("a"), Text("b")}), {{100, 100}, {0, 0, 0, 0}});
    // Each text is 8.5 by 20.4 and the spacing is 8, so the stack is 20.4 + 8 + 20.4 = 48.8 high.
    // Centred in 100 by 100 it starts at x (100 - 8.5) / 2 = 45.75 and y (100 - 48.8) / 2 = 25.6,
    // and the second text at 25.6 + 28.4 = 54.
    EXPECT_EQ(host.dump(),
              "VStack (45.75,25.60,8.50,48.80)\n"
              "  Text \"a\" font: 17 regular (45.75,25.60,8.50,20.40)\n"
              "  Text \"b\" font: 17 regular (45.75,54,8.50,20.40)\n");
}

}  // namespace
}  // namespace ui
