"""The rules between the data and the window, with no Tk: schedules, posting
runs, the report filter and the calendar."""
