"""Runs the program: `python -m poster` from the source, and the shipped file,
whose own __main__ runs this one."""

from poster.start import main

main()
