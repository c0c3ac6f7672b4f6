# Sourced by the install tests. `cmake --install` and cpack rewrite install_manifest.txt in the
# build folder, the list of files a real install leaves for removing it later; the tests put it
# back as it was once they end (their ctest entries share a lock, so they never overlap).
#
#   keep_manifest BUILD_DIR COPY     before installing
#   restore_manifest                 when ending
keep_manifest() {
  manifest_file=$1/install_manifest.txt
  manifest_copy=$2
  rm -f "$manifest_copy"
  if [ -e "$manifest_file" ]; then cp -p "$manifest_file" "$manifest_copy"; fi
}
restore_manifest() {
  [ -n "${manifest_file:-}" ] || return 0
  if [ -e "$manifest_copy" ]; then
    cp -p "$manifest_copy" "$manifest_file"
  else
    rm -f "$manifest_file"
  fi
}
