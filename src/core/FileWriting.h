// What the writer's rooms share: the whole write of a text's pieces, the syncs of a
// file and of its folder, the lock taken at once, what an errno tells a save, and
// the removal of a new file that never took its place. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
// This is the bottom of the writer: it calls none of them.
#pragma once

#include "core/FileSupport.h"
#include "core/SysCalls.h"
#include "core/TextFile.h"

#include <cstddef>
#include <string>

namespace core::file {

// The folder a path names its file in: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& path);

// The pieces in order in one logical write; false, with errno set, when the
// system refused to write or wrote nothing. writtenOut follows the bytes written.
bool WriteAll(int fd, TPieces pieces, std::size_t* writtenOut = nullptr);

// fsync, where a file of its kind can be synced at all.
bool SyncIfApplicable(int fd);

// fsync of a folder's entries; false means the save reports a write error.
bool SyncFolder(const std::string& folder);

// The exclusive flock without waiting; false with errno EWOULDBLOCK when another
// holds it, with another errno where the file system has no locks.
bool LockNow(int fd);

// The errno classes that choose a save's way.
bool MeansNotSupported(int error);
bool MeansNoRoom(int error);
bool MeansNoUnnamedFiles(int error);

// The length of the text the pieces make.
std::size_t TotalSize(TPieces pieces);

// Until it has taken its place, any way out removes the new file again: an unnamed
// one goes with its descriptor, a named one is unlinked after it is closed.
class TRemoveUnlessKept {
public:
    TRemoveUnlessKept(TFileHandle& handle, std::string& name) : FHandle(handle), FName(name) {}
    ~TRemoveUnlessKept()
    {
        if (!FKept) {
            FHandle.Reset();
            if (!FName.empty()) {
                sys::Unlink(FName.c_str());
            }
        }
    }
    TRemoveUnlessKept(const TRemoveUnlessKept&) = delete;
    TRemoveUnlessKept& operator=(const TRemoveUnlessKept&) = delete;
    void Keep() { FKept = true; }

private:
    TFileHandle& FHandle;
    std::string& FName;
    bool FKept = false;
};

} // namespace core::file
