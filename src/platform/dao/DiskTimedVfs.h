#pragma once

namespace dao {

// The name of SQLite's file layer for the program's databases: the system's
// own, registered once, its syncs the disk's time to the wait watch.
const char* DiskTimedVfs();

}  // namespace dao
