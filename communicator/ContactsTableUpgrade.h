#pragma once

class SqliteDatabase;

// Brings the address book's Contacts table of a per-user database to ids that
// are never handed out twice: an older table numbers a new contact after the
// highest id still stored, so a contact deleted last gave its id to the next
// one, and views and favourites that still held the old id met a stranger.
//
// The table is rebuilt from its own stored definition with AUTOINCREMENT, so
// every row, id and column stays; from then on SQLite remembers the highest id
// ever used, across restarts. A table that has it already is left alone.
//
// Threads: called while the database is opened, before any store uses it.
class ContactsTableUpgrade
{
public:
    // True when the table needed nothing or was rebuilt; false (logged) when
    // the rebuild failed and was rolled back, leaving the table as it was.
    static bool run(SqliteDatabase &database);
};
