"""Quorvanta Social Media Poster: plans posts to Facebook Pages, profiles and
groups, and opens their targets in Microsoft Edge so that the user can post
each one by hand.

The package is in layers, each importing only those before it:
  paths, error_log, clock, checks   where things live, the log, times, input checks
  store/                            the SQLite data file, its backups and old files
  rules/                            schedules, runs and reports, without Tk
  posting/                          Edge through Playwright
  reports, sheets                   the history as rows and CSV; campaigns in CSV
  window/                           the tkinter window, one module per tab
start.py starts the window; __main__.py runs it."""
