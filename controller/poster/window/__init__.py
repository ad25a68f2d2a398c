"""The tkinter window: one module per tab, built from the shared widgets, and
calling only the layers before it."""
