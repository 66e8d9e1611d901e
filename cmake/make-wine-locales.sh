#!/bin/sh
# Generates the locales whose code pages the tests run Wine under, into a
# folder of the build: make-wine-locales.sh FOLDER LOCALE...
# Wine maps Windows file names to Unix ones with the locale LC_ALL names; a
# locale the machine has not generated makes every non-ASCII name fail.
set -e
folder=$1
shift
mkdir -p "$folder"
for locale in "$@"; do
  localedef -i "$locale" -f UTF-8 "$folder/$locale.UTF-8"
done
touch "$folder/.ready"
