#pragma once
// The host's library search without the current folder: the client chose that folder, so a
// library planted there must never be loaded into the host.

namespace broker_host {

// Takes the current folder out of the process's library search; call it before anything loads
// a library. It names the host's own folder as the library folder: that folder is searched
// first anyway, and naming it takes the current folder's place both on Windows and under Wine
// (which keeps the current folder when the library folder is set to the empty string). Falls
// back to the empty string when the host's folder cannot be read. True when the call was taken.
bool LeaveCurrentFolderOutOfLibrarySearch();

}  // namespace broker_host
