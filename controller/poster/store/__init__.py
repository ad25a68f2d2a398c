"""The data file: SQLite, one transaction per change, a schema version, backups."""
