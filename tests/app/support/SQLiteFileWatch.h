#pragma once
// A file layer put in front of SQLite's default one for the life of the object, so that a test
// sees what the connections opened meanwhile do to their files: which files they open, when
// they write and sync each one and whether a journal is deleted with its folder synced. It
// shows the durability settings a connection runs with, which are per connection and cannot
// be read from another. Every connection opened through it must be closed before it goes.
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

namespace pos::test {

class SQLiteFileWatch {
public:
    SQLiteFileWatch() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "file-watch";
        vfs_.szOsFile = static_cast<int>(sizeof(Watched)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &SQLiteFileWatch::open;
        vfs_.xDelete = &SQLiteFileWatch::remove;
        methods_ = {};
        registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
    }
    ~SQLiteFileWatch() {
        if (registered_) sqlite3_vfs_unregister(&vfs_);
    }
    SQLiteFileWatch(const SQLiteFileWatch&) = delete;
    SQLiteFileWatch& operator=(const SQLiteFileWatch&) = delete;

    bool active() const { return registered_; }
    // What happened, in order: "open KIND", "write KIND", "sync KIND", "delete KIND" or
    // "delete KIND, folder synced", KIND being "store", "journal", "wal" or "other".
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    struct Watched {
        sqlite3_file base;
        SQLiteFileWatch* watch;
        const char* kind;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    void note(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    static const char* kindOfFlags(int flags) {
        if (flags & SQLITE_OPEN_MAIN_DB) return "store";
        if (flags & SQLITE_OPEN_MAIN_JOURNAL) return "journal";
        if (flags & SQLITE_OPEN_WAL) return "wal";
        return "other";
    }
    static const char* kindOfName(const std::string& name) {
        if (name.ends_with("-journal")) return "journal";
        if (name.ends_with("-wal")) return "wal";
        return "other";
    }
    static Watched* watched(sqlite3_file* file) { return reinterpret_cast<Watched*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return watched(file)->real(); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<SQLiteFileWatch*>(vfs->pAppData);
        auto* shown = watched(file);
        shown->base.pMethods = nullptr;
        const int result = self->real_->xOpen(self->real_, name, shown->real(), flags, outFlags);
        if (result != SQLITE_OK || !shown->real()->pMethods) return result;
        self->wrap(*shown->real()->pMethods);
        shown->watch = self;
        shown->kind = kindOfFlags(flags);
        shown->base.pMethods = &self->methods_;
        self->note(std::string("open ") + shown->kind);
        return result;
    }
    static int remove(sqlite3_vfs* vfs, const char* name, int syncFolder) {
        auto* self = static_cast<SQLiteFileWatch*>(vfs->pAppData);
        self->note(std::string("delete ") + kindOfName(name) + (syncFolder ? ", folder synced" : ""));
        return self->real_->xDelete(self->real_, name, syncFolder);
    }

    // Every call goes to the real file; writes and syncs are noted first.
    void wrap(const sqlite3_io_methods& given) {
        std::lock_guard lock(mutex_);
        if (methods_.iVersion != 0) return;
        methods_.iVersion = given.iVersion;
        methods_.xClose = [](sqlite3_file* f) {
            const int result = real(f)->pMethods->xClose(real(f));
            f->pMethods = nullptr;
            return result;
        };
        methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), b, n, o);
        };
        methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            watched(f)->watch->note(std::string("write ") + watched(f)->kind);
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        };
        methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
        methods_.xSync = [](sqlite3_file* f, int flags) {
            watched(f)->watch->note(std::string("sync ") + watched(f)->kind);
            return real(f)->pMethods->xSync(real(f), flags);
        };
        methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); };
        methods_.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        methods_.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        methods_.xFileControl = [](sqlite3_file* f, int o, void* a) {
            return real(f)->pMethods->xFileControl(real(f), o, a);
        };
        methods_.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        methods_.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
            return real(f)->pMethods->xShmMap(real(f), r, s, e, p);
        };
        methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
            return real(f)->pMethods->xShmLock(real(f), o, n, fl);
        };
        methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        methods_.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
        methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            return real(f)->pMethods->xFetch(real(f), o, n, p);
        };
        methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return real(f)->pMethods->xUnfetch(real(f), o, p);
        };
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace pos::test
