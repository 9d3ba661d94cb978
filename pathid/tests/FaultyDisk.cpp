#include "pathid/tests/FaultyDisk.h"

#include "platform/qor/Basics.h"

namespace Testing {
namespace {

// SQLite calls plain functions, so there can be one disk at a time.
const FaultyDisk* disk = nullptr;
sqlite3_vfs* realVfs = nullptr;

/// The real file lies behind ours, in the same block.
sqlite3_file* realFile(sqlite3_file* file) { return file + 1; }

template <auto method, class... Args>
int pass(sqlite3_file* file, Args... args) {
  return (realFile(file)->pMethods->*method)(realFile(file), args...);
}

template <auto method, class... Args>
int askAndPass(std::string_view call, sqlite3_file* file, Args... args) {
  const int fault = disk->ask(call);
  return fault != SQLITE_OK ? fault : pass<method>(file, args...);
}

using Io = sqlite3_io_methods;

const Io kFileMethods = {
    .iVersion = 1,
    .xClose = pass<&Io::xClose>,
    .xRead = [](auto... args) { return askAndPass<&Io::xRead>("read", args...); },
    .xWrite = [](auto... args) { return askAndPass<&Io::xWrite>("write", args...); },
    .xTruncate = [](auto... args) { return askAndPass<&Io::xTruncate>("truncate", args...); },
    // Only a loss of power would show that nothing is synced, and the tests run much faster.
    .xSync = [](sqlite3_file*, int) { return disk->ask("sync"); },
    .xFileSize = [](auto... args) { return askAndPass<&Io::xFileSize>("size", args...); },
    .xLock = [](auto... args) { return askAndPass<&Io::xLock>("lock", args...); },
    .xUnlock = [](auto... args) { return askAndPass<&Io::xUnlock>("unlock", args...); },
    .xCheckReservedLock =
        [](auto... args) { return askAndPass<&Io::xCheckReservedLock>("checkLock", args...); },
    .xFileControl = pass<&Io::xFileControl>,
    .xSectorSize = pass<&Io::xSectorSize>,
    .xDeviceCharacteristics = pass<&Io::xDeviceCharacteristics>,
};

int openFile(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  if (const int fault = disk->ask("open")) return fault;
  const int result = realVfs->xOpen(realVfs, path, realFile(file), flags, outFlags);
  if (realFile(file)->pMethods) file->pMethods = &kFileMethods;
  return result;
}

int deleteFile(sqlite3_vfs*, const char* path, int /*syncDirectory*/) {
  const int fault = disk->ask("delete");
  return fault != SQLITE_OK ? fault : realVfs->xDelete(realVfs, path, 0);
}

int accessFile(sqlite3_vfs*, const char* path, int flags, int* answer) {
  const int fault = disk->ask("access");
  return fault != SQLITE_OK ? fault : realVfs->xAccess(realVfs, path, flags, answer);
}

}  // namespace

FaultyDisk::FaultyDisk(Script script) : script_(std::move(script)) {
  QOR_ASSERT(disk == nullptr);
  disk = this;
  realVfs = sqlite3_vfs_find(nullptr);
  vfs_ = *realVfs;
  vfs_.zName = "faulty";
  vfs_.szOsFile += sizeof(sqlite3_file);
  vfs_.xOpen = openFile;
  vfs_.xDelete = deleteFile;
  vfs_.xAccess = accessFile;
  sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
}

FaultyDisk::~FaultyDisk() {
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(realVfs, /*makeDflt=*/1);
  disk = nullptr;
}

}  // namespace Testing
