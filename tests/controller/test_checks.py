"""The checks of what the user types and files bring in: only Facebook's own
addresses may be targets, since they open in a logged-in Edge; a message
must fit in one post; titles sort as people count."""

import unittest

from poster.checks import (
    check_message, check_target, check_text, FACEBOOK_POST_LIMIT, LONGEST_LINE, natural_order,
    sort_key)


class TargetTest(unittest.TestCase):
    def test_facebooks_own_hosts_are_targets(self):
        for url in ("https://www.facebook.com/QuorvantaShop", "https://facebook.com/groups/1/",
                    "https://m.facebook.com/profile.php?id=1000", "https://web.facebook.com/x",
                    "https://business.facebook.com/latest/", "https://fb.com/x",
                    "https://fb.me/x", "HTTPS://WWW.FACEBOOK.COM/x",
                    "https://www.facebook.com./x", "https://www.facebook.com:443/x"):
            with self.subTest(url):
                check_target(url)

    def test_an_address_that_leads_elsewhere_names_the_host_it_would_open(self):
        # (address, the host the browser would open)
        cases = [
            ("https://www.facebook.com@evil.example/", "evil.example"),
            ("https://www.facebook.com.evil.example/", "www.facebook.com.evil.example"),
            ("https://f\u0430cebook.com/QuorvantaShop", "xn--fcebook-2fg.com"),  # Cyrillic a
            ("https://xn--fcebook-2fg.com/", "xn--fcebook-2fg.com"),
            ("https://evil.example\\@www.facebook.com/", "evil.example"),  # \ ends the host
            ("https://WWW.Facebook.com@Evil.Example/", "evil.example"),
            ("https://localhost/", "localhost"),
            ("https://127.0.0.1:8080/", "127.0.0.1"),
            ("https://192.168.1.20/admin", "192.168.1.20"),
            ("https://[::1]/", "::1"),
            ("https://notfacebook.com/", "notfacebook.com"),
            ("https://fb.me.evil.example/", "fb.me.evil.example"),
            ("https://%77ww.facebook.com/", "%77ww.facebook.com"),
        ]
        for url, host in cases:
            with self.subTest(url):
                with self.assertRaises(ValueError) as refused:
                    check_target(url)
                self.assertIn(f"is not a Facebook address: it would open {host}.",
                              str(refused.exception))

    def test_facebooks_link_redirector_is_refused_naming_where_it_leads(self):
        cases = [  # (address, where it would send Edge)
            ("https://l.facebook.com/l.php?u=https://evil.example/", "evil.example"),
            ("https://lm.facebook.com/l.php?u=https%3A%2F%2FEvil.Example%2Fx&h=AT0",
             "evil.example"),
            ("https://L.Facebook.com./anything", "another site"),
            ("https://www.facebook.com/l.php?u=https://evil.example/", "evil.example"),
            ("https://m.facebook.com\\l.php?u=https://evil.example/", "evil.example"),
            ("https://www.facebook.com/l%2Ephp?u=https://evil.example/", "evil.example"),
            ("https://facebook.com/L.PHP/", "another site")]
        for url, onward in cases:
            with self.subTest(url):
                with self.assertRaises(ValueError) as refused:
                    check_target(url)
                self.assertIn(f"is Facebook's link redirector: it would send Edge on to {onward}.",
                              str(refused.exception))
        for url in ("https://www.facebook.com/groups/l.php", "https://www.facebook.com/l.phpx",
                    "https://ll.facebook.com/x"):
            with self.subTest(url):
                check_target(url)

    def test_an_address_not_written_in_full_says_how_to_write_it(self):
        cases = (  # (as written, what the refusal says after "Not an https:// address: ")
            ("facebook.com/groups/abc", "facebook.com/groups/abc. Write it in full, as "
                                        "https://www.facebook.com/groups/abc."),
            ("www.facebook.com/x", "www.facebook.com/x. Write it in full, as "
                                   "https://www.facebook.com/x."),
            ("HTTP://m.facebook.com/x", "HTTP://m.facebook.com/x. Write it in full, as "
                                        "https://m.facebook.com/x."),
            ("ftp://facebook.com/b", "ftp://facebook.com/b. A target is written in full, "
                                     "beginning with https://, as "
                                     "https://www.facebook.com/groups/... is."),
            ("evil.example/x", "evil.example/x. A target is written in full, beginning with "
                               "https://, as https://www.facebook.com/groups/... is."),
            ("https://www.facebook.com/a b", "https://www.facebook.com/a b. An address holds no "
                                             "spaces; a target's name comes after it, on its "
                                             "line."))
        for url, words in cases:
            with self.subTest(url):
                with self.assertRaises(ValueError) as refused:
                    check_target(url)
                self.assertEqual(str(refused.exception), "Not an https:// address: " + words)

    def test_a_name_or_password_in_the_address_is_refused(self):
        for url in ("https://user:secret@www.facebook.com/", "https://@www.facebook.com/",
                    "https://www.facebook.com@facebook.com/"):
            with self.subTest(url):
                with self.assertRaisesRegex(ValueError, "name or password before"):
                    check_target(url)


class MessageTest(unittest.TestCase):
    def test_a_message_over_the_limit_says_by_how_much(self):
        check_message("x" * FACEBOOK_POST_LIMIT)
        for length, words in ((FACEBOOK_POST_LIMIT + 1, "63,207 characters, 1 more than"),
                              (70_000, "70,000 characters, 6,794 more than")):
            with self.subTest(length=length):
                with self.assertRaises(ValueError) as refused:
                    check_message("x" * length)
                self.assertIn(words, str(refused.exception))


    def test_a_title_or_name_over_a_line_says_by_how_much(self):
        for label in ("title", "name", "list's title"):
            with self.subTest(label):
                check_text(label, "x" * LONGEST_LINE)
                with self.assertRaises(ValueError) as refused:
                    check_text(label, "x" * (LONGEST_LINE + 1))
                self.assertEqual(str(refused.exception), (
                    f"The {label} has 1,001 characters, 1 more than the 1,000 a {label} may "
                    "have. Shorten it by 1 character."))


class NaturalOrderTest(unittest.TestCase):
    def test_numbers_in_titles_go_by_their_value(self):
        titles = ["Huge 100", "huge 2", "Huge 10", "Huge 1", "Huge", "Huge 1b", "Autumn 3",
                  "autumn 03 x", "\u00c4pfel 2"]
        expected = ["Autumn 3", "autumn 03 x", "Huge", "Huge 1", "Huge 1b", "huge 2",
                    "Huge 10", "Huge 100", "\u00c4pfel 2"]
        for name, key in (("natural_order", natural_order), ("sort_key", sort_key)):
            with self.subTest(name):
                self.assertEqual(sorted(titles, key=key), expected)

    def test_the_sort_key_orders_as_natural_order_does(self):
        """The index of titles sorts by sort_key: any pair must compare as
        natural_order compares it, prefixes, numbers of many digits, digits of
        other scripts and characters below the digits included."""
        titles = ["", "1", "01", "0", "a", "a1", "a 1", "a\x011", "a\x01", "ab", "a10b", "a9b",
                  "a9", "a10", "x" + "9" * 12, "x" + "1" + "0" * 12, "\u0661\u0662", "12",
                  "Sale 2 of 3", "Sale 2 of 10", "sale 2", "\U0001F600 1", "\u00e9 2", "e\u0301 10"]
        for first in titles:
            for second in titles:
                expected = (natural_order(first) > natural_order(second)) - (
                    natural_order(first) < natural_order(second))
                found = (sort_key(first) > sort_key(second)) - (sort_key(first) < sort_key(second))
                self.assertEqual(found, expected, (first, second))


if __name__ == "__main__":
    unittest.main()
