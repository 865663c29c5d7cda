# bash completion for ambidexctl: its commands, setting keys after get and set, and the
# candidates' paths after set-device. The names come from ambidexctl itself, so they never
# fall behind it.
_ambidexctl() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$(ambidexctl --list-commands 2>/dev/null) --help" -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
        get)
            COMPREPLY=($(compgen -W "--value --help $(ambidexctl --list-keys 2>/dev/null)" \
                -- "$cur"))
            ;;
        set)
            # A word after "KEY=" is a value: nothing to offer.
            [[ ${COMP_WORDS[COMP_CWORD - 1]} == "=" || $cur == *=* ]] && return
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$(ambidexctl --list-keys 2>/dev/null | sed 's/$/=/')" \
                -- "$cur"))
            ;;
        set-device)
            ((COMP_CWORD == 2)) || return
            # The paths `ambidexctl devices` lists (indented, one a line), and name: to type on.
            COMPREPLY=($(compgen -W "--help name: $(ambidexctl devices 2>/dev/null |
                sed -n 's|^    \(/.*\)$|\1|p')" -- "$cur"))
            ;;
        *)
            COMPREPLY=($(compgen -W "--help" -- "$cur"))
            ;;
    esac
}
complete -F _ambidexctl ambidexctl
