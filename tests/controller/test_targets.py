"""Targets as typed: an address and a name on a line, when two addresses are
one target, and {name} made personal."""

import unittest

from poster.targets import (
    address_key, check_targets, merged_targets, names_missing, personal, short_addresses,
    split_target_lines, target_lines)


class TargetLinesTest(unittest.TestCase):
    def test_lines_of_an_address_and_a_name_read_back_as_written(self):
        lines = ["https://www.facebook.com/groups/1/ Bakery lovers Berlin",
                 "  https://www.facebook.com/groups/2   ",
                 "",
                 "https://www.facebook.com/groups/3 \t Caf\u00e9 {name} | K\u00f6ln  "]
        urls, names = split_target_lines(lines)
        self.assertEqual(urls, ["https://www.facebook.com/groups/1/",
                                "https://www.facebook.com/groups/2",
                                "https://www.facebook.com/groups/3"])
        self.assertEqual(names, {
            "https://www.facebook.com/groups/1/": "Bakery lovers Berlin",
            "https://www.facebook.com/groups/3": "Caf\u00e9 {name} | K\u00f6ln"})
        self.assertEqual(split_target_lines(target_lines(urls, names)), (urls, names))

    def test_one_target_however_its_address_is_written(self):
        same = ("https://www.facebook.com/groups/1", "https://WWW.Facebook.com/groups/1/",
                "https://www.facebook.com/groups/1#about")
        other = ("https://www.facebook.com/groups/1?x=2", "https://www.facebook.com/Groups/1",
                 "https://facebook.com/groups/1", "https://[::1")  # the last is malformed
        for url in same:
            self.assertEqual(address_key(url), address_key(same[0]), url)
        for url in other:
            self.assertNotEqual(address_key(url), address_key(same[0]), url)

    def test_a_short_address_keeps_what_tells_the_targets_apart(self):
        cases = (  # (addresses, as shown short)
            (["https://www.facebook.com/groups/1/", "https://www.facebook.com/QuorvantaShop",
              "https://www.facebook.com/profile.php?id=7", "https://www.facebook.com"],
             ["/groups/1/", "/QuorvantaShop", "/profile.php?id=7", "/"]),
            (["https://www.facebook.com/groups/1", "https://m.facebook.com/groups/1"],
             ["www.facebook.com/groups/1", "m.facebook.com/groups/1"]),
            (["https://www.facebook.com/groups/1", "https://[::1"],
             ["/groups/1", "https://[::1"]))
        for urls, shown in cases:
            with self.subTest(urls=urls):
                self.assertEqual(short_addresses(urls), shown)

    def test_merged_parts_keep_each_address_once_with_its_first_name(self):
        own = (["https://a.example/1", "https://a.example/2"], {"https://a.example/2": "Two"})
        first = (["https://A.example/1/", "https://a.example/3"],
                 {"https://A.example/1/": "One", "https://a.example/3": "Three"})
        second = (["https://a.example/2/", "https://a.example/3"],
                  {"https://a.example/2/": "Zwei", "https://a.example/3": "Drei"})
        self.assertEqual(merged_targets([own, first, second]), (
            ["https://a.example/1", "https://a.example/2", "https://a.example/3"],
            ["One", "Two", "Three"]))

    def test_refusals_say_what_to_change(self):
        group = "https://www.facebook.com/groups/x"
        cases = (
            ("twice", [group, "https://www.facebook.com/b", "https://WWW.facebook.com/groups/x/"],
             {}, "https://WWW.facebook.com/groups/x/ is there twice, on lines 1 and 3"),
            ("not https", ["http://www.facebook.com/b"], {}, "Not an https:// address"),
            ("redirector", ["https://l.facebook.com/l.php?u=https://evil.example/"], {},
             "link redirector: it would send Edge on to evil.example"),
            ("hidden character in a name", [group], {group: "Bakery\u200b"}, "[U+200B]"),
            ("tab in a name", [group], {group: "a\tb"}, "[U+0009]"),
            ("a name over a line", [group], {group: "n" * 1001},
             f"The name of {group} has 1,001 characters, 1 more than the 1,000 a name may have"))
        for name, urls, names, words in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as refused:
                    check_targets(urls, names)
                self.assertIn(words, str(refused.exception))


class NameFieldTest(unittest.TestCase):
    def test_name_is_put_in_every_place_and_other_braces_stay(self):
        self.assertEqual(personal("Hello {name}! {Name} {name}{x}", "Bakery lovers"),
                         "Hello Bakery lovers! {Name} Bakery lovers{x}")

    def test_a_text_with_name_needs_a_name_for_every_target(self):
        urls = ["https://a.example/1", "https://a.example/2", "https://a.example/3"]
        texts = {"message": "Hello", "first comment": "Thanks, {name}"}
        self.assertIsNone(names_missing(texts, urls, ["One", "Two", "Three"]))
        self.assertIsNone(names_missing({"message": "Hello"}, urls, ["", "", ""]))
        self.assertEqual(
            names_missing(texts, urls, ["One", "", ""]),
            "The first comment uses {name}, so every target needs a name, but 2 targets have "
            "none, the first https://a.example/2. Write the name after the address, on the same "
            "line, or take {name} out of the first comment.")


if __name__ == "__main__":
    unittest.main()
