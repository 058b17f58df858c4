#!/bin/sh
# Stand-in handheld viewer (CE): a program with its document behind it. It finds the
# document through its own file: the last word of the file is the length of
# this program.
self=$0
size=$(wc -c <"$self")
prefix=$(tail -c 4 "$self" | od -An -tu4 | tr -d ' ')
echo "handheld viewer (CE): document of $((size - prefix)) bytes at $prefix"
exit 0
