// Writing a picture back never leaves the windows looking frozen: the
// write runs on a thread of its own while Qt's event loop goes on, and a
// write that takes a while shows a small window naming the file.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quillon {

// How long a write runs before the window saying so appears.
inline constexpr int kShowSavingAfterMs = 500;

// Runs `work` on a thread of its own and returns when it ends, rethrowing
// whatever it threw. Meanwhile the windows keep drawing, the user's input
// waits until the write is done (nothing can be painted on a picture that
// is being written), the pointer shows that the program is busy, and after
// `showAfterMs` a window over `parent` says that `file` is being saved.
void RunWhileSaving(QWidget* parent, const QString& file, const std::function<void()>& work,
                    int showAfterMs = kShowSavingAfterMs);

}  // namespace quillon
