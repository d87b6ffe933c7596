// Start-up placeholder until the application lands.
int main(void)
{
    for (;;) {
    }
}
