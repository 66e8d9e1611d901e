#!/usr/bin/env python3
"""Checks the READMEs of an unpacked release archive: every path they name
exists in the unpacked folders, and with --run every ```sh block runs as
printed, without an error.

usage: check_shipped_readmes.py --top DIR [--also DIR] --system posix|windows
                                [--run] README:BASE ...

README and BASE are relative to the top folder; BASE is the folder that the
README's relative paths (and $PWD, %CD%) start from, and where its blocks
run. $TAVRELO and %TAVRELO% stand for the top folder, as the READMEs say.
Paths are looked at in inline code and in command blocks (sh, bat); code in
a programming language is left alone. A path with a placeholder of the
other system's shell ($TAVRELO in a Windows archive, %TAVRELO% in another)
is not checked there: the other archives check it; nor is ./program, a
program that a block builds and runs. Folders given with --also (the debug
archive, unpacked beside) count as part of the top one.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

COMMAND_BLOCKS = {"", "sh", "bat", "console", "text"}
# What separates words on a command line or in prose code: spaces, quotes,
# and the punctuation around arguments (-Wl,-rpath,"$PWD/lib"; VAR=path).
SEPARATORS = re.compile(r"""[\s"'`()<>,;=|&]+""")
POSIX_PLACEHOLDERS = {"$TAVRELO/": "top", "${TAVRELO}/": "top", "$PWD/": "base"}
WINDOWS_PLACEHOLDERS = {"%TAVRELO%\\": "top", "%CD%\\": "base"}
PATH_CHARACTERS = re.compile(r"^[A-Za-z0-9_.+*-]+([/\\][A-Za-z0-9_.+*-]+)*[/\\]?$")


def blocks_and_spans(text):
    """The fenced blocks as (language, text) and the inline code spans
    outside them."""
    blocks, spans = [], []
    language, lines = None, []
    for line in text.splitlines():
        fence = re.match(r"^\s*```(\S*)\s*$", line)
        if fence and language is None:
            language, lines = fence.group(1), []
        elif fence:
            blocks.append((language, "\n".join(lines)))
            language = None
        elif language is not None:
            lines.append(line)
        else:
            spans += re.findall(r"`([^`]+)`", line)
    if language is not None:
        sys.exit(f"a code block is not closed (```{language})")
    return blocks, spans


def path_words(text, language):
    """The words of a command block or code span that name a relative path
    or one under a placeholder."""
    if language == "sh":
        # A comment is prose; keep what comes before it.
        text = "\n".join(re.sub(r"(^|\s)#.*$", "", line)
                         for line in text.splitlines())
    for word in SEPARATORS.split(text):
        if "/" not in word and "\\" not in word:
            continue
        yield word


def resolve(word, system, top, base):
    """The absolute pattern a word names, or None when it names nothing this
    archive can show (an absolute path, an option, another placeholder)."""
    for placeholders, own in ((POSIX_PLACEHOLDERS, "posix"),
                              (WINDOWS_PLACEHOLDERS, "windows")):
        for placeholder, folder in placeholders.items():
            if word.startswith(placeholder):
                if system != own:
                    return None
                rest = word[len(placeholder):]
                return os.path.join(top if folder == "top" else base,
                                    *re.split(r"[/\\]", rest.rstrip("/\\")))
    if not PATH_CHARACTERS.match(word) or word.startswith("-"):
        return None
    # ./program runs what a block has just built, which no archive holds.
    if re.match(r"^\.[/\\][^/\\]+$", word):
        return None
    if "\\" in word and system != "windows":
        return None
    return os.path.join(base, *re.split(r"[/\\]", word.rstrip("/\\")))


def exists(pattern, roots, top):
    """Whether the pattern matches something under the top folder or the
    same place under one of the folders laid over it."""
    relative = os.path.relpath(pattern, top)
    return any(glob.glob(os.path.join(root, relative)) for root in roots)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--also", action="append", default=[])
    parser.add_argument("--system", choices=("posix", "windows"), required=True)
    parser.add_argument("--run", action="store_true")
    parser.add_argument("readmes", nargs="+")
    arguments = parser.parse_args()
    top = os.path.abspath(arguments.top)
    roots = [top] + [os.path.abspath(folder) for folder in arguments.also]

    problems = []
    for item in arguments.readmes:
        readme, _, base_name = item.partition(":")
        base = os.path.normpath(os.path.join(top, base_name or "."))
        with open(os.path.join(top, readme), encoding="utf-8") as file:
            blocks, spans = blocks_and_spans(file.read())
        words = [(span, "") for span in spans]
        words += [(text, language) for language, text in blocks
                  if language in COMMAND_BLOCKS]
        checked = 0
        for text, language in words:
            for word in path_words(text, language):
                pattern = resolve(word, arguments.system, top, base)
                if pattern is None:
                    continue
                checked += 1
                if not exists(pattern, roots, top):
                    problems.append(f"{readme}: '{word}' is not in the archive "
                                    f"(looked for {os.path.relpath(pattern, top)})")
        # A README whose paths all escaped the check would pass unread.
        if checked == 0:
            problems.append(f"{readme}: no path found to check")
        print(f"{readme}: {checked} paths")

        if not arguments.run:
            continue
        environment = dict(os.environ, TAVRELO=top)
        for language, text in blocks:
            if language != "sh":
                continue
            result = subprocess.run(["bash", "-euo", "pipefail", "-c", text],
                                    cwd=base, env=environment, text=True,
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
            if result.returncode != 0:
                problems.append(f"{readme}: this block failed "
                                f"({result.returncode}):\n{text}\n"
                                f"--- its output:\n{result.stdout}")
            else:
                print(f"{readme}: ran\n{text}")

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
