# Sourced by the tests that drive the program from outside (needs $xwindows and $dir).
# watch_windows <pid> <main title> <dialogs>: closes the program's message dialogs as
# they come and finds its main window by its title. Done when the main window is up,
# at least <dialogs> dialogs came and no other for two seconds (or after ten quiet
# seconds whatever came). Sets $main (the main window's id, empty when it never came)
# and $dialogs (how many were closed).
watch_windows() {
  main=""
  dialogs=0
  closed=" "
  quiet=0
  i=0
  while [ $i -lt 360 ]; do
    i=$((i + 1))
    sleep 0.25
    kill -0 "$1" 2>/dev/null || break
    found=0
    "$xwindows" list >"$dir/windows"
    while read -r id owner width height title; do
      # Other tests may show windows on the same display.
      [ "$owner" = "$1" ] || continue
      # Message dialogs; the progress window (55 high) goes by itself.
      if [ "$title" = "Zelkon" ] && [ "$width" -lt 1000 ] && [ "$height" -ne 55 ]; then
        found=1
        case "$closed" in *" $id "*) continue ;; esac
        "$xwindows" close "$id"
        closed="$closed$id "
        dialogs=$((dialogs + 1))
      elif [ "$title" = "$2" ]; then
        main=$id
      fi
    done <"$dir/windows"
    if [ $found -eq 0 ] && [ -n "$main" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    [ $quiet -ge 8 ] && [ $dialogs -ge "$3" ] && break
    [ $quiet -ge 40 ] && break
  done
}
