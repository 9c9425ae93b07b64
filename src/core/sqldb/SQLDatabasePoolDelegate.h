#pragma once
// Optional questions a database pool asks its delegate about the databases it opens.
namespace pos {

class SQLDatabase;
class SQLDatabasePool;

class SQLDatabasePoolDelegate {
public:
    virtual ~SQLDatabasePoolDelegate() = default;
    // NO refuses a newly opened database: it is closed and not handed out.
    virtual bool databasePoolShouldAddDatabaseToPool(SQLDatabasePool&, SQLDatabase&) { return true; }
    virtual void databasePoolDidAddDatabase(SQLDatabasePool&, SQLDatabase&) {}
};

}  // namespace pos
