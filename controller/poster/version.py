"""The program's release number, the one place it is kept: About shows it and
every entry of the error log carries it, so a support message can say which
version went wrong."""

VERSION = "1.0.0"
