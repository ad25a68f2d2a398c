"""Every row of the data replaced by those of another database attached to
the same connection, in the caller's transaction: a restore that no other
window's change can slip into."""

from poster.store.chart_counts import CHART_TRIGGERS


def table_columns(db, schema, table):
    return [row[1] for row in db.execute(f'PRAGMA "{schema}".table_info("{table}")')]


def replace_rows(db, source):
    """Replace the rows of every table of main by those of the same table in the
    attached database source, which has the same tables. The counters of
    changes stay and move on, so that every window rereads what it shows. The
    chart's counts come with the rows; their triggers, which would count every
    row taken away and put back, one at a time, wait until the rows are in."""
    tables = [row[0] for row in db.execute(
        "SELECT name FROM main.sqlite_master WHERE type = 'table' "
        "AND name NOT LIKE 'sqlite%' AND name != 'change_counts'")]
    db.execute("PRAGMA defer_foreign_keys = ON")  # rows of any table may refer to any other
    for name in CHART_TRIGGERS:
        db.execute(f"DROP TRIGGER main.{name}")
    for table in tables:
        db.execute(f'DELETE FROM main."{table}"')
    for table in tables:
        columns = ", ".join(f'"{column}"' for column in table_columns(db, "main", table))
        db.execute(f'INSERT INTO main."{table}" ({columns}) SELECT {columns} '
                   f'FROM "{source}"."{table}"')
    for name, body in CHART_TRIGGERS.items():
        db.execute(f"CREATE TRIGGER main.{name} {body}")
