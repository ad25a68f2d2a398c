"""What the user does while the window works, for bench/controller_bench.py:
a keystroke in the campaign search (words typed and erased a letter at a
time) and a switch to the next tab."""

WORDS = ["Campaign 1234", "campaign 99999", "message", "zzz", "Campaign 5", "renamed"]
KEYSTROKE, TAB_SWITCH = "A keystroke in the campaign search", "Switch tab"


def search_texts():
    """The search box's text after each keystroke, back to empty at the end."""
    typed = [word[:length] for word in WORDS for length in range(1, len(word) + 1)]
    return typed + [word[:length] for word in WORDS[::-1]
                    for length in range(len(word) - 1, -1, -1)]


def keystroke(window):
    texts = search_texts()
    return lambda number: window.campaigns_tab.search.set(texts[number % len(texts)])


def tab_switch(window):
    tabs = window.tab_list
    return lambda number: window.tabs.select(tabs[number % len(tabs)])


def user_actions(window):
    return {KEYSTROKE: keystroke(window), TAB_SWITCH: tab_switch(window)}
