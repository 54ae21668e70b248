#!/bin/sh
# Publishing and installing Orvessa updates.
#
#   orvessa-update.sh keygen <folder>
#       Makes an Ed25519 key pair: <folder>/update-signing-key.pem (private, keep it off the build machine's tree)
#       and prints the public key as Base64 for -DORVESSA_UPDATE_PUBLIC_KEY=...
#   orvessa-update.sh package <install-folder> <archive.tar>
#       Packs one installed version (bin/orvessa ...) as an uncompressed ustar archive.
#   orvessa-update.sh sign <private-key.pem> <file>
#       Prints the Base64 Ed25519 signature of the file's exact bytes.
#   orvessa-update.sh feed <private-key.pem> <version> <display-version> <archive.tar> <archive-url> [notes.txt] [minimum-qt]
#       Writes appcast.xml and its detached signature appcast.xml.sig into the current folder.
#   orvessa-update.sh install <build-folder> <version>
#       Installs a build as ~/.local/lib/orvessa/<version>, points ~/.local/lib/orvessa/current at it and
#       writes the launcher ~/.local/bin/orvessa, and puts the desktop entry (starting the launcher) and the
#       icons into ~/.local/share/applications and ~/.local/share/icons ($XDG_DATA_HOME when set).
set -eu

die() { echo "orvessa-update.sh: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || die "$1 is required"; }
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

sign() {
    need openssl
    openssl pkeyutl -sign -rawin -inkey "$1" -in "$2" | base64 -w0
}

# The desktop's application menu: the installed version's entry, starting the launcher (which follows updates),
# and its icons.
install_desktop_entry() {
    data=${XDG_DATA_HOME:-$HOME/.local/share}
    entry="$1/share/applications/cn.corvane.orvessa.desktop"
    [ -f "$entry" ] || die "$entry is missing"
    case "$2" in *"
"*) die "the launcher's path has a line break" ;; esac
    # The Exec key reserves some characters: quote the path then, escaping ", `, $ and \ (twice, as the value
    # is a string as well) and writing a literal % as %% (it starts a field code).
    case "$2" in
    *[!A-Za-z0-9_./+-]*) exec_value="\"$(printf '%s' "$2" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')\"" ;;
    *) exec_value=$2 ;;
    esac
    mkdir -p "$data/applications" "$data/icons"
    EXEC_VALUE=$exec_value awk '/^Exec=/ { print "Exec=" ENVIRON["EXEC_VALUE"]; next } { print }' "$entry" \
        >"$data/applications/.cn.corvane.orvessa.desktop.new"
    mv -f "$data/applications/.cn.corvane.orvessa.desktop.new" "$data/applications/cn.corvane.orvessa.desktop"
    cp -R "$1/share/icons/hicolor" "$data/icons/"
    touch "$data/icons/hicolor"
    if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$data/applications" || true; fi
}

command=${1:-}
[ -n "$command" ] || die "usage: keygen | package | sign | feed | install (see the top of this file)"
shift
case "$command" in
keygen)
    [ $# -eq 1 ] || die "usage: keygen <folder>"
    need openssl
    key="$1/update-signing-key.pem"
    [ -e "$key" ] && die "$key exists already"
    mkdir -p "$1"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key")
    openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
    ;;
package)
    [ $# -eq 2 ] || die "usage: package <install-folder> <archive.tar>"
    [ -x "$1/bin/orvessa" ] || die "$1/bin/orvessa is missing"
    tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner --hard-dereference \
        -C "$1" -cf "$2" .
    ;;
sign)
    [ $# -eq 2 ] || die "usage: sign <private-key.pem> <file>"
    sign "$1" "$2"
    echo
    ;;
feed)
    [ $# -ge 5 ] || die "usage: feed <private-key.pem> <version> <display-version> <archive.tar> <archive-url> [notes.txt] [minimum-qt]"
    key=$1 version=$2 display=$3 archive=$4 url=$5 notes=${6:-} minimum=${7:-}
    case "$url" in https://*) ;; *) die "the archive address must be https" ;; esac
    length=$(wc -c <"$archive" | tr -d ' ')
    signature=$(sign "$key" "$archive")
    {
        echo '<?xml version="1.0" encoding="utf-8"?>'
        echo '<appcast>'
        echo '  <item>'
        echo "    <version>$version</version>"
        echo "    <displayVersion>$(printf '%s' "$display" | xml)</displayVersion>"
        [ -n "$minimum" ] && echo "    <minimumSystem>$minimum</minimumSystem>"
        [ -n "$notes" ] && echo "    <notes>$(xml <"$notes")</notes>"
        echo "    <url>$(printf '%s' "$url" | xml)</url>"
        echo "    <length>$length</length>"
        echo "    <signature>$signature</signature>"
        echo '  </item>'
        echo '</appcast>'
    } >appcast.xml
    sign "$key" appcast.xml >appcast.xml.sig
    echo >>appcast.xml.sig
    ;;
install)
    [ $# -eq 2 ] || die "usage: install <build-folder> <version>"
    # The folder's name is the version the updater compares: it must be the one the build shows.
    built=$(sed -n 's/^ORVESSA_BUILD_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
    [ -z "$built" ] || [ "$built" = "$2" ] || die "$1 was built as version $built, not $2 (-DORVESSA_BUILD_VERSION)"
    root="$HOME/.local/lib/orvessa"
    mkdir -p "$root" "$HOME/.local/bin"
    cmake --install "$1" --prefix "$root/$2"
    ln -sfn "$2" "$root/.current-next"
    mv -T "$root/.current-next" "$root/current"
    cat >"$HOME/.local/bin/orvessa" <<'LAUNCHER'
#!/bin/sh
exec "$HOME/.local/lib/orvessa/current/bin/orvessa" "$@"
LAUNCHER
    chmod 755 "$HOME/.local/bin/orvessa"
    install_desktop_entry "$root/$2" "$HOME/.local/bin/orvessa"
    echo "installed $2; start it with ~/.local/bin/orvessa"
    ;;
*)
    die "unknown command $command"
    ;;
esac
