// What keeping a journal adds to each pointer event of a stroke: the events
// of the stroke on PATH (a press, the moves, the release with its sync),
// written to a journal in FOLDER (on the disk the build is on), best of
// several runs. Prints "us_per_event N sync_us N" (the release's
// flush to the disk alone).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/journal.h"

using namespace quillon;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_cost PATH FOLDER\n");
        return 2;
    }
    std::vector<std::pair<float, float>> path;
    std::ifstream in(argv[1]);
    for (float x, y; in >> x >> y;) path.emplace_back(x, y);
    if (path.size() < 2) return 2;
    QJsonObject header;
    header["picture"] = "/bench/picture.png";
    double best = 1e300, bestSync = 1e300;
    for (int run = 0; run < 7; ++run) {
        Journal journal;
        QString why;
        if (!journal.Start(QString::fromLocal8Bit(argv[2]), header, {}, &why)) {
            std::fprintf(stderr, "journal_cost: %s\n", qPrintable(why));
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        journal.Heard({EventKind::Down, 1, 0, path[0].first, path[0].second});
        for (size_t i = 1; i + 1 < path.size(); ++i) journal.Heard({EventKind::Move, 1, 0, path[i].first, path[i].second});
        QElapsedTimer sync;
        sync.start();
        journal.Heard({EventKind::Up, 1, 0, path.back().first, path.back().second});
        const double syncUs = sync.nsecsElapsed() / 1e3;
        const double us = clock.nsecsElapsed() / 1e3 / double(path.size());
        if (!journal.Problem().isEmpty()) {
            std::fprintf(stderr, "journal_cost: %s\n", qPrintable(journal.Problem()));
            return 1;
        }
        journal.Remove();
        best = std::min(best, us);
        bestSync = std::min(bestSync, syncUs);
    }
    std::printf("us_per_event %.3f sync_us %.1f\n", best, bestSync);
    return 0;
}
