// What the fuzz targets share: one headless Qt application per process and a
// private folder for the files an input is fed through.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace quillon::fuzz {

// Creates the offscreen QApplication once and silences Qt's own notes, which
// would drown the fuzzer's output.
void StartQt();

// A folder of this process's own, removed at exit.
const QString& Sandbox();

// Writes the bytes to a file in the sandbox; returns its path.
QString WriteSandboxFile(const QString& name, const uint8_t* data, size_t size);

// Stops the process the way the fuzzer counts a finding.
[[noreturn]] void Finding(const char* what, const QString& detail);

}  // namespace quillon::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
