# bash completion for ferrolune-cli                               -*- shell-script -*-
# Installed as share/bash-completion/completions/ferrolune-cli.

# The display adapters' PCI addresses, for --pci: folders under bus/pci/devices of the sysfs
# root (FERROLUNE_SYSFS, else /sys) whose class is 0x03xxxx. Only regular class files are
# read, so a stand-in tree can never make completion wait.
_ferrolune_cli_adapters() {
    local root=${FERROLUNE_SYSFS:-/sys} device class
    for device in "$root"/bus/pci/devices/*; do
        [[ -f $device/class ]] || continue
        read -r class <"$device/class" || continue
        [[ $class == 0x03* ]] && printf '%s\n' "${device##*/}"
    done
}

_ferrolune_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="info set scan diff dump extract insert capture"

    # The subcommand is the first word that is not an option.
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi

    local options="--help"
    case $command in
        info) options+=" --json --json-lines --check" ;;
        set) options+=" -o --output --core --mem --device --word54 --word56 --text38 --timing --force --allow-short --keep-tail --drop-tail --wait" ;;
        scan) options+=" --json --json-lines" ;;
        diff) options+=" --json --json-lines" ;;
        dump) options+=" --offset --length" ;;
        extract) options+=" --image -o --output --raw --force" ;;
        insert) options+=" --image --no-backup --force --allow-short --wait" ;;
        capture) options+=" -o --output --raw --list --json --pci --force" ;;
        *) return ;;
    esac

    case $prev in
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --image)
            mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur")
            return
            ;;
        --pci)
            mapfile -t COMPREPLY < <(compgen -W "$(_ferrolune_cli_adapters)" -- "$cur")
            return
            ;;
        --core | --mem | --device | --word54 | --word56 | --text38 | --timing | --offset | --length)
            return  # a value the user types
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ $command != capture ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _ferrolune_cli ferrolune-cli
