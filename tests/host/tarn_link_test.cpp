/*
 * Checks that TarnLink turns its Tarn_ calls into host operations in the expected order and
 * number. It uses a host that records each operation by name, or throws HostError when told to
 * fail. The tests cover the startup reads, a send that delivers nothing until all three planes are
 * set and refreshed, and how host failures and the missing wallpaper surface.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tarn_link.h"

namespace quillon {
namespace {

// A host that logs each seam operation it is asked for.
class LoggingHost : public Host {
public:
    std::vector<std::string> log;
    bool failing = false;
    // The comma operator logs or throws first and only then yields the size, so a failing host
    // never returns a value; Paper uses the same form.
    ImageSize Size() override { return Answer("Size"), ImageSize{4, 3}; }
    RgbPlanes TakeImage() override {
        Answer("TakeImage");
        return {Plane(4, 3, 1), Plane(4, 3, 2), Plane(4, 3, 3)};
    }
    Plane Paper() override { return Answer("Paper"), Plane(5, 2, 9); }
    void PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion&) override {
        // Logs the channel values of pixel (0, 0) run together, so planes filled with 7, 8 and 9
        // log as PutImage 789.
        Answer("PutImage " + std::to_string(r(0, 0)) + std::to_string(g(0, 0)) + std::to_string(b(0, 0)));
    }

private:
    void Answer(const std::string& what) {
        // Throwing before the push keeps failed operations out of the log.
        if (failing) throw HostError("no answer to " + what);
        log.push_back(what);
    }
};

TEST(TarnLink, StartupOrderTakesThePaperOnceAndTheImageOnce) {
    LoggingHost host;
    TarnLink link(host);
    EXPECT_EQ(link.Tarn_GetPaperWidth(), 5);
    EXPECT_EQ(link.tarn_GetPaperHeight(), 2);
    EXPECT_EQ(link.Tarn_GetPaper()(4, 1), 9);
    EXPECT_EQ(link.Tarn_BufferWidth(), 4);
    EXPECT_EQ(link.Tarn_BufferHeight(), 3);
    EXPECT_EQ(link.Tarn_GetRBuffer()(0, 0), 1);
    EXPECT_EQ(link.Tarn_GetGBuffer()(0, 0), 2);
    EXPECT_EQ(link.Tarn_GetBBuffer()(0, 0), 3);
    // Width and height each ask Size, while the G and B planes reuse the one take made for R, so
    // TakeImage appears once.
    EXPECT_EQ(host.log, (std::vector<std::string>{"Paper", "Size", "Size", "TakeImage"}));
    // A plane asked for again comes from the image as it is then.
    EXPECT_EQ(link.Tarn_GetRBuffer()(3, 2), 1);
    EXPECT_EQ(host.log.back(), "TakeImage");
    EXPECT_EQ(host.log.size(), 5u);
}

TEST(TarnLink, SendingPutsTheThreePlanesBackAsOneStep) {
    LoggingHost host;
    TarnLink link(host);
    const Plane r(2, 2, 7), g(2, 2, 8), b(2, 2, 9);
    link.Tarn_SaveUndo();
    link.Tarn_SetRbuffer(r);
    link.Tarn_SetGbuffer(g);
    EXPECT_TRUE(host.log.empty()) << "nothing reaches the host before the refresh";
    link.tarn_Refresh();
    EXPECT_TRUE(host.log.empty()) << "two planes are not an image";
    link.Tarn_SetBbuffer(b);
    link.tarn_Refresh();
    link.tarn_Refresh();  // sent once: a second refresh sends nothing
    EXPECT_EQ(host.log, std::vector<std::string>{"PutImage 789"});
}

TEST(TarnLink, FailuresAndAMissingWallpaperAreHostErrors) {
    LoggingHost host;
    TarnLink link(host);
    // This throws even while the host answers, since there is no wallpaper.
    EXPECT_THROW(link.Tarn_WallpaperFilename(), HostError);
    host.failing = true;
    EXPECT_THROW(link.Tarn_BufferWidth(), HostError);
    EXPECT_THROW(link.Tarn_GetRBuffer(), HostError);
    const Plane p(1, 1);
    link.Tarn_SaveUndo();
    link.Tarn_SetRbuffer(p);
    link.Tarn_SetGbuffer(p);
    link.Tarn_SetBbuffer(p);
    // Setting the planes touched no host operation, so the failure only appears when the refresh
    // tries PutImage.
    EXPECT_THROW(link.tarn_Refresh(), HostError);
}

}  // namespace
}  // namespace quillon
