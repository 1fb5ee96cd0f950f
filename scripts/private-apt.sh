# Sourced by the fetch scripts: a private apt configuration inside the build
# tree that reads Debian trixie's source index from the same mirror this
# machine's own apt sources name. Nothing under /etc/apt is touched.

private_apt_mirror()
{
    # The first plain Debian archive (not -security, not -updates) the system
    # already uses; apt itself resolves both the one-line and deb822 formats.
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(CREATED_BY)' 2>/dev/null \
        | awk '$3 == "Packages" && $2 !~ /-(security|updates|backports)$/ { print $1; exit }'
}

# private_apt_setup DIR: writes DIR/apt.conf and friends, updates the index
# and exports APT_CONFIG so that later apt-get calls in the caller use it.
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
        > "$dir/sources.list"
    cat > "$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::Preferences "$dir/preferences";
Dir::Etc::PreferencesParts "$dir/preferences.d";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
APT::Sandbox::User "root";
CONF
    export APT_CONFIG="$dir/apt.conf"

    # Refresh at most once a day; the signed index is what later checks trust.
    if [ -z "$(find "$dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
        apt-get -q update >&2 || return 1
    fi
}
