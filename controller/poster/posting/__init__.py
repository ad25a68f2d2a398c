"""Assisted posting: Edge opens each target of a campaign, the message is on the
clipboard, and the user pastes and posts by hand. Nothing here presses a
site's Post button."""
