// fatal report placeholder
