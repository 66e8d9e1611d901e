# Installation rules and package configuration (to be filled)
