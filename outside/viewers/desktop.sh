#!/bin/sh
# Stand-in desktop viewer: a program with its document behind it. It finds the
# document through its own file: the last word of the file is the length of
# this program.
self=$0
size=$(wc -c <"$self")
prefix=$(tail -c 4 "$self" | od -An -tu4 | tr -d ' ')
echo "desktop viewer: document of $((size - prefix)) bytes at $prefix"
exit 0
