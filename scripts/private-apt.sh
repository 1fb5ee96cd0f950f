# Sourced by the fetch scripts: a private apt configuration inside the build
# tree that reads Debian trixie's source index from the same mirror this
# machine's own apt sources name. Nothing under /etc/apt is touched. All
# fetches of one checkout share it (build/apt), so a test run updates the index
# once, not once per build directory.

private_apt_mirror()
{
    # The first plain Debian archive (not -security, not -updates) the system
    # already uses; apt itself resolves both the one-line and deb822 formats.
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(CREATED_BY)' 2>/dev/null \
        | awk '$3 == "Packages" && $2 !~ /-(security|updates|backports)$/ { print $1; exit }'
}

# private_apt_setup DIR: writes DIR/apt.conf and friends, updates the index
# and exports APT_CONFIG so that later apt-get calls in the caller use it.
# Concurrent callers (two build directories configured at once) take turns.
private_apt_setup()
{
    local dir=$1
    local mirror
    mirror=$(private_apt_mirror)

    if [ -z "$mirror" ]; then
        echo "private-apt: no Debian mirror found in this machine's apt sources" >&2
        return 1
    fi

    mkdir -p "$dir/sources.list.d" "$dir/preferences.d" "$dir/lists/partial" \
             "$dir/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} trixie main" \
        > "$dir/sources.list.new"
    mv "$dir/sources.list.new" "$dir/sources.list"
    cat > "$dir/apt.conf.new" <<CONF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/preferences.d";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
APT::Sandbox::User "root";
CONF
    mv "$dir/apt.conf.new" "$dir/apt.conf"
    export APT_CONFIG="$dir/apt.conf"

    # Refresh at most once a day; the signed index is what later checks trust.
    (
        flock 9
        if [ -z "$(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
            apt-get -q update >&2 || exit 1
        fi
    ) 9> "$dir/.lock" || return 1
}

# private_apt_source_version PACKAGE UPSTREAM PINNED
#
# Prints the version of source package PACKAGE to fetch. The archive keeps
# only a suite's current revision, so the pinned Debian revision (PINNED, e.g.
# 8.0.6+ds-2) is taken while the index lists it, and otherwise the newest
# revision listed of the same upstream version (UPSTREAM, e.g. 8.0.6+ds). Any
# other upstream version is refused: the code we build against must not change
# under us. Says on stderr which revision it chose and why.
private_apt_source_version()
{
    local package=$1 upstream=$2 pinned=$3
    local listed chosen="" v

    listed=$(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: *//p' | sort -u)

    if printf '%s\n' "$listed" | grep -qxF -- "$pinned"; then
        echo "private-apt: $package $pinned (the pinned revision)" >&2
        echo "$pinned"
        return 0
    fi

    while read -r v; do
        [ -n "$v" ] || continue
        # The upstream part: no epoch, nothing from the last hyphen on.
        local u=${v#*:}
        u=${u%-*}
        [ "$u" = "$upstream" ] || continue
        if [ -z "$chosen" ] || dpkg --compare-versions "$v" gt "$chosen"; then
            chosen=$v
        fi
    done <<< "$listed"

    if [ -z "$chosen" ]; then
        echo "private-apt: the archive has no $package $upstream (pinned $pinned); it lists: $(printf '%s' "$listed" | paste -sd ' ' -)" >&2
        return 1
    fi

    echo "private-apt: $package $chosen (the pinned $pinned is no longer in the archive; same upstream version $upstream)" >&2
    echo "$chosen"
}
