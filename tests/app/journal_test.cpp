// The journal's own rules: answers are played before the event that asked,
// a line cut short by a killed session is not played, a journal held by a
// running session is seen as live, a journal starts again for a GIMP layer's
// new contents, and a recording puts a user's answer before the event that
// asked it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

#include "app/journal.h"
#include "app/recorder.h"

namespace quillon {
namespace {

TEST(Journal, AnswersArePlayedBeforeTheEventThatAsked) {
    struct Case {
        const char* name;
        QStringList written, played;
    };
    const Case cases[] = {
        {"one answer", {"down 1 0 1 1", "up 1 0 2 2", "close", "answer no", "close", "answer yes"},
         {"down 1 0 1 1", "up 1 0 2 2", "answer no", "close", "answer yes", "close"}},
        {"save as, then its file's dialog", {"close", "answer save-as \"/a b.png\""}, {"answer save-as \"/a b.png\"", "close"}},
        {"two questions of one event keep their order", {"menu \"Get image\"", "answer no", "answer yes"},
         {"answer no", "answer yes", "menu \"Get image\""}},
        {"no answers", {"down 1 0 1 1", "move 1 0 2 2"}, {"down 1 0 1 1", "move 1 0 2 2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayingOrder(c.written), c.played) << c.name;
}

TEST(Journal, WrittenAsEventsArriveAndFoundAgain) {
    QTemporaryDir dir;
    const QString picture = dir.filePath("p.png");
    QFile(picture).open(QIODevice::WriteOnly);
    QJsonObject header;
    header["picture"] = picture;
    header["sha256"] = "ab";
    {
        Journal journal;
        QString why;
        ASSERT_TRUE(journal.Start(dir.filePath("state"), header, {"keypress 117"}, &why)) << why.toStdString();
        journal.Heard({EventKind::Down, 1, 0, 10.5f, 3});
        journal.Heard({EventKind::Move, 1, 0, 11, 3.25f});
        journal.Heard({EventKind::Up, 1, 0, 12, 4});
        // Held by this session: live, as to another process.
        const std::vector<FoundJournal> live = FindJournals(dir.filePath("state"), picture);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_TRUE(live[0].live);
        // A last line the session did not finish is not played.
        QFile f(journal.File());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("move 1 0 1");
    }
    // Ended without Remove, as a killed session: left, and not live.
    const std::vector<FoundJournal> left = FindJournals(dir.filePath("state"), picture);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].live);
    EXPECT_EQ(left[0].pid, qint64(::getpid()));
    EXPECT_EQ(left[0].picture.sha256, QByteArray("ab"));
    EXPECT_EQ(left[0].lines, QStringList({"keypress 117", "down 1 0 10.5 3", "move 1 0 11 3.25", "up 1 0 12 4"}));
    // Another picture's journals are not this one's.
    EXPECT_TRUE(FindJournals(dir.filePath("state"), dir.filePath("other.png")).empty());
    // Removed when the session ends well.
    Journal ended;
    QString why;
    ASSERT_TRUE(ended.Start(dir.filePath("state2"), header, {}, &why));
    ended.Remove();
    EXPECT_TRUE(QDir(dir.filePath("state2")).entryList(QDir::Files).isEmpty());
}

// A GIMP session's journal goes by the layer's contents, no path: after an
// exchange with GIMP the same journal starts again for the layer's new
// contents, its lines carried and the exchange marked (other comments are
// no lines), and the old one is gone.
TEST(Journal, StartsAgainForAGimpLayersNewContents) {
    QTemporaryDir dir;
    const QString state = dir.filePath("state"), before = GimpLayerName("00ff"), after = GimpLayerName("ff00");
    EXPECT_TRUE(IsGimpLayerName(before));
    EXPECT_FALSE(IsGimpLayerName(dir.filePath("GIMP layer:00ff")));
    EXPECT_EQ(PaintedOn(before), QString("this GIMP layer"));
    QJsonObject header;
    header["picture"] = before;
    {
        Journal journal;
        QString why;
        ASSERT_TRUE(journal.Start(state, header, {}, &why)) << why.toStdString();
        journal.Heard({EventKind::Down, 1, 0, 1, 1});
        journal.Heard({EventKind::Up, 1, 0, 2, 2});
        journal.Sync(true);
        QStringList carried = JournalLines(journal.File());
        carried << "# a comment" << kHostExchangeLine;
        journal.Remove();
        header["picture"] = after;
        ASSERT_TRUE(journal.Start(state, header, carried, &why)) << why.toStdString();
        journal.Heard({EventKind::Down, 1, 0, 3, 3});
        journal.Heard({EventKind::Up, 1, 0, 4, 4});
    }
    EXPECT_TRUE(FindJournals(state, before).empty());
    const std::vector<FoundJournal> left = FindJournals(state, after);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].live);
    EXPECT_EQ(left[0].picture.path, after);
    EXPECT_EQ(left[0].lines, QStringList({"down 1 0 1 1", "up 1 0 2 2", kHostExchangeLine, "down 1 0 3 3", "up 1 0 4 4"}));
}

TEST(Recorder, AUsersAnswerIsRecordedBeforeTheEventThatAsked) {
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qsc");
    Recorder r;
    QString why;
    ASSERT_TRUE(r.Start(file, &why));
    r.Heard({EventKind::Down, 1, 0, 1, 1});
    r.Heard(SessionEvent{EventKind::Close});
    SessionEvent answer{EventKind::Answer};
    answer.phase = kAnsweredAfter;  // the user said no to closing
    r.Heard(answer);
    SessionEvent played{EventKind::Answer};
    played.n[0] = 1;  // a played answer comes before its question already
    r.Heard(played);
    r.Heard(SessionEvent{EventKind::Close});
    ASSERT_TRUE(r.Stop(&why)) << why.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("# recorded by quillon\ndown 1 0 1 1\nanswer no\nclose\nanswer yes\nclose\n"));
}

}  // namespace
}  // namespace quillon
