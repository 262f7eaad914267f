/*
 * Each kind of session event is written with ScriptLineOf and read back the way a script is read.
 * SplitFields breaks the text into fields, FindVerb picks the verb by the first field, and the
 * verb's check fills line.event. The kind comes from the verb, so it is set before check runs.
 * Every field of the event read back must equal the event written. Writing the read-back event
 * again must give the same text.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>
#include <vector>

#include "app/script.h"
#include "app/script_verbs.h"

namespace quillon {
namespace {

// Only the kind is set; every other field keeps SessionEvent's default, so each case below sets
// just the fields its line carries.
SessionEvent Event(EventKind kind) { return SessionEvent{kind}; }

// What the recorder writes for an event is a line the checker takes back as
// the same event: a recording plays back exactly what was done.
TEST(ScriptVerbs, EveryEventWrittenReadsBackAsTheSameEvent) {
    std::vector<SessionEvent> events;
    auto add = [&](SessionEvent e) { events.push_back(e); };
    add({EventKind::Down, 1, 0, 10.5f, -3.25f});
    // A tiny float and one near the top of the range: the text must hold enough digits for the
    // exact float equality checked below.
    add({EventKind::Move, 3, 7, 1e-7f, 3.4e38f});
    add({EventKind::Up, 4, 2, -0.1f, 20});
    // The largest floats: their shortest text is a little beyond them.
    add({EventKind::Move, 1, 0, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()});
    SessionEvent e = Event(EventKind::Wheel);
    e.shift = 1, e.x = 20, e.y = 10, e.n[0] = -240;
    add(e);
    // The same wheel event with only x changed, now to the most negative float.
    e.x = -std::numeric_limits<float>::max();
    add(e);
    e = Event(EventKind::KeyDown), e.n[0] = 188, e.shift = 0, add(e);
    e = Event(EventKind::KeyUp), e.n[0] = 187, e.shift = 2, add(e);
    e = Event(EventKind::KeyPress), e.n[0] = 117, add(e);
    e = Event(EventKind::Resize), e.n[0] = 640, e.n[1] = 1, add(e);
    e = Event(EventKind::Window), e.n[0] = -20, e.n[1] = 300, add(e);
    e = Event(EventKind::Menu), e.name = "Get paper", add(e);
    add(Event(EventKind::Close));
    e = Event(EventKind::Set), e.name = "Opacity", e.value = 0.1, add(e);
    e = Event(EventKind::Press), e.name = "Water brush", add(e);
    e = Event(EventKind::Click), e.name = "Fit to window", add(e);
    e = Event(EventKind::Mode), e.name = "MenuGreater", add(e);
    e = {EventKind::Handle, 1, 3, 2.5f, 4}, e.name = "Pan", e.phase = 'm', add(e);
    e = {EventKind::Handle, 2, 0, -1, 0}, e.name = "kv_button14", e.phase = 'u', add(e);
    add({EventKind::Hue, 1, 0, 40.5f, 3});
    add({EventKind::Triangle, 1, 4, 0, 80});
    e = Event(EventKind::TabletPacket), e.n[0] = -5, e.n[1] = 7680, e.n[2] = 1000, e.n[3] = -900, add(e);
    e = Event(EventKind::TabletProximity), e.n[0] = -1, add(e);
    e = Event(EventKind::Answer), e.n[0] = 1, add(e);
    // A name holding a space and a slash must come back as one field, whole.
    e = Event(EventKind::Answer), e.n[0] = 2, e.name = "/tmp/a painting.png", add(e);
    e = Event(EventKind::HostFail), e.n[0] = 0, add(e);

    ScriptContext context;
    // The context says a tablet is present; the tablet packet and proximity lines are checked
    // under it.
    context.tablet = true;
    for (const SessionEvent& before : events) {
        const QString text = ScriptLineOf(before);
        // An empty line would mean the kind has no written form; the kind is printed as a number
        // to name it.
        ASSERT_FALSE(text.isEmpty()) << int(before.kind);
        ScriptLine line;
        QString problem;
        ASSERT_TRUE(SplitFields(text, line.fields, problem)) << text.toStdString();
        line.verb = FindVerb(line.fields[0]);
        ASSERT_NE(line.verb, nullptr) << text.toStdString();
        // The verb, not the text, decides the kind, so check only has to fill in the remaining
        // fields.
        line.event.kind = line.verb->kind;
        int code = 0;
        // An empty string from check means the line was accepted; code is filled by check but not
        // examined here.
        ASSERT_EQ(line.verb->check(line.fields, context, code, line), "") << text.toStdString();
        const SessionEvent& after = line.event;
        EXPECT_EQ(int(after.kind), int(before.kind)) << text.toStdString();
        EXPECT_EQ(after.buttons, before.buttons) << text.toStdString();
        EXPECT_EQ(after.shift, before.shift) << text.toStdString();
        // Floats are compared exactly, not within a tolerance, so the text has to carry every bit
        // of the value.
        EXPECT_EQ(after.x, before.x) << text.toStdString();
        EXPECT_EQ(after.y, before.y) << text.toStdString();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.n[i], before.n[i]) << text.toStdString();
        EXPECT_EQ(after.value, before.value) << text.toStdString();
        EXPECT_EQ(after.name, before.name) << text.toStdString();
        EXPECT_EQ(after.phase, before.phase) << text.toStdString();
        // Writing the read-back event must reproduce the first text, character for character.
        EXPECT_EQ(ScriptLineOf(after), text);
    }
}

}  // namespace
}  // namespace quillon
